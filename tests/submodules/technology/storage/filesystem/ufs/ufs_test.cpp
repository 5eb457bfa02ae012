// The UFS interface: flag and result translation and the calls the decoder
// and the preview use.
#include "mounted_volume.h"
#include "UFS_pub.h"

namespace {

struct FlagCase {
    UFS_oflags_t32 ufs;
    uint16 gfs;
};

// Each case pairs a flag set with the open flags the layer below is expected to get. Several sets
// translate to 0, the same value the empty set gives: APPEND alone, and READ with EXCL, NOCSYNC or
// ATIME. READ with EXCL and CREATE instead gets READ's own 0x121 with two more bits added.
TEST(UfsFlags, TranslateToTheLayersOpenFlags) {
    const FlagCase cases[] = {
        {UFS_O_READ, 0x121},
        {UFS_O_RDWR, 0x1A3},
        {UFS_O_WRITE, 0x1A2},
        {0, 0},
        {UFS_O_APPEND, 0},
        {UFS_O_READ | UFS_O_EXCL, 0},
        {UFS_O_READ | UFS_O_NOCSYNC, 0},
        {UFS_O_READ | UFS_O_ATIME, 0},
        {UFS_O_READ | UFS_O_EXCL | UFS_O_CREATE, 0x121 | 0x08 | 0x80},
        {UFS_O_RDWR | UFS_O_NOLOCK, 0x523},
        {UFS_O_WRITE | UFS_O_APPEND, 0x1A6},
        {UFS_O_WRITE | UFS_O_TRUNC, 0x1B2},
        {UFS_O_READ | UFS_O_SYNC, 0x921},
        {UFS_O_READ | UFS_O_DIRECT, 0x321},
    };
    for (const auto& c : cases) {
        // The hex flag set is printed with each failure, so a wrong row in the table can be found.
        EXPECT_EQ(c.gfs, ufs_to_gfs_oflags(c.ufs)) << std::hex << c.ufs;
    }
}

// Several layer codes collapse into one result: both handle and file limits become
// INSUFFICENT_RES, and both DIR_EXISTS and FILE_EXISTS become FILE_EXISTS. The last row checks
// that 200, a code with no case, falls back to INT_ERROR like GFS_ERROR.
TEST(UfsResults, TranslateFromTheLayersCodes) {
    const std::pair<uint8, UFS_result_t32> cases[] = {
        {GFS_OK, UFS_RESULT_OK},
        {GFS_FILE_NOT_FOUND, UFS_RESULT_FILE_NOT_FOUND},
        {GFS_INV_HNDL, UFS_RESULT_INV_HNDL},
        {GFS_INV_PATH, UFS_RESULT_INVALID_PATH},
        {GFS_INV_NAME, UFS_RESULT_BAD_NAME},
        {GFS_NO_FREE_HNDLS, UFS_RESULT_INSUFFICENT_RES},
        {GFS_FILE_LIMIT, UFS_RESULT_INSUFFICENT_RES},
        {GFS_NOT_MOUNTED, UFS_RESULT_NO_MOUNT},
        {GFS_BAD_MODE, UFS_RESULT_BAD_PARAM},
        {GFS_FILE_LOCKED, UFS_RESULT_LOCK_FAILED},
        {GFS_EOF, UFS_RESULT_EOF},
        {GFS_EOD, UFS_RESULT_EOD},
        {GFS_FILE_IN_USE, UFS_RESULT_FILE_IN_USE},
        {GFS_DIR_EXISTS, UFS_RESULT_FILE_EXISTS},
        {GFS_FILE_EXISTS, UFS_RESULT_FILE_EXISTS},
        {GFS_DIR_NOT_EMPTY, UFS_RESULT_DIR_NOT_EMPTY},
        {GFS_FILE_READ_ONLY, UFS_RESULT_ACCESS_DENIED},
        {GFS_UNSUPPORTED_OP, UFS_RESULT_UNSUPPORTED_OP},
        {GFS_IO_ERROR, UFS_RESULT_IO_ERROR},
        {GFS_NO_SPACE, UFS_RESULT_NO_SPACE},
        {GFS_ERROR, UFS_RESULT_INT_ERROR},
        {GFS_INV_VOL, UFS_RESULT_INT_ERROR},
        {GFS_BAD_LOC, UFS_RESULT_INT_ERROR},
        {200, UFS_RESULT_INT_ERROR},
    };
    for (const auto& c : cases) {
        // The code is cast to int so that a failure prints it as a number, not as a character.
        EXPECT_EQ(c.second, gfs_to_ufs_result(c.first)) << (int)c.first;
    }
}

TEST_F(MountedVolume, UfsOpenReportsWhyAFileCannotBeOpened) {
    EXPECT_EQ(UFS_RESULT_FILE_NOT_FOUND, UFS_open(U"0:/missing.bin", UFS_O_READ));
    // An empty flag set is reported as a bad parameter even though the file is also missing.
    EXPECT_EQ(UFS_RESULT_BAD_PARAM, UFS_open(U"0:/missing.bin", 0));
    EXPECT_EQ(UFS_RESULT_INVALID_PATH, UFS_open(U"x:/a.bin", UFS_O_READ));
    // A path that climbs above the volume's root with ".." is reported as an invalid path, the
    // same result as an unknown drive letter.
    EXPECT_EQ(UFS_RESULT_INVALID_PATH, UFS_open(U"0:/../../home/u/.ssh/id_rsa", UFS_O_READ));
    GFS_unmount(0);
    EXPECT_EQ(UFS_RESULT_NO_MOUNT, UFS_open(U"0:/a.bin", UFS_O_READ));
    // Errors and handles come back through the same return value, so UFS_fh_is_valid is what tells
    // them apart.
    EXPECT_FALSE(UFS_fh_is_valid(UFS_open(U"0:/a.bin", UFS_O_READ)));
}

TEST_F(MountedVolume, UfsReadSeekTellClose) {
    writeFile(mDir.file("anim.bin"), "0123456789");
    UFS_file_hndl_type fh = UFS_open(U"0:/anim.bin", UFS_O_READ);
    ASSERT_TRUE(UFS_fh_is_valid(fh));
    char buf[16] = {};
    EXPECT_EQ(0, UFS_read(fh, buf, 0));
    // A negative length reads nothing, just like a zero length, and the position stays where it
    // was.
    EXPECT_EQ(0, UFS_read(fh, buf, -5));
    EXPECT_EQ(4, UFS_read(fh, buf, 4));
    EXPECT_EQ(4, UFS_tell(fh));

    // UFS_lseek returns the new position, so seeking to offset 0 from the end yields the file's
    // size of 10.
    EXPECT_EQ(10, UFS_lseek(fh, 0, UFS_SEEK_END)) << "the end is the file's size";
    EXPECT_EQ(2, UFS_lseek(fh, 2, UFS_SEEK_SET));
    EXPECT_EQ(5, UFS_lseek(fh, 3, UFS_SEEK_CUR));
    // From position 5, an offset of -6 would land before the start, so the call fails with -1.
    EXPECT_EQ(-1, UFS_lseek(fh, -6, UFS_SEEK_CUR));
    EXPECT_EQ(5, UFS_tell(fh)) << "a failed seek leaves the position";
    EXPECT_EQ(5, UFS_read(fh, buf, 16));
    EXPECT_EQ(std::string("56789"), std::string(buf, 5));
    // A read at the end of the file returns 0, not an error.
    EXPECT_EQ(0, UFS_read(fh, buf, 16));

    EXPECT_EQ(UFS_RESULT_OK, UFS_close(fh));
    // A second close on the same handle reports INV_HNDL, so the first close has released it.
    EXPECT_EQ(UFS_RESULT_INV_HNDL, UFS_close(fh));
}

// A result code passed where a handle is expected behaves like any invalid handle. The counter
// shows that none of these calls raises an assertion.
TEST_F(MountedVolume, AnErrorCodeUsedAsAHandleReachesNoFile) {
    AssertCounter asserts;
    UFS_file_hndl_type bad = UFS_RESULT_FILE_NOT_FOUND;
    char buf[4];
    EXPECT_EQ(0, UFS_read(bad, buf, 4));
    EXPECT_EQ(-1, UFS_lseek(bad, 0, UFS_SEEK_SET));
    EXPECT_EQ(-1, UFS_tell(bad));
    EXPECT_EQ(UFS_RESULT_INV_HNDL, UFS_close(bad));
    EXPECT_EQ(0, asserts.count());
}

} // namespace
