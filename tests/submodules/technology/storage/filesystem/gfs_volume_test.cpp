// Volume prefixes, mounting, unmounting and the layer's power cycle.
#include <type_traits>
#include <vector>

#include "mounted_volume.h"

namespace {

// Each driver table is a tagged structure with its _type alias, and every
// operation, called by the layer or not, has a function's type: a driver
// that fills one in is checked by the compiler.
static_assert(std::is_same<gfs_fs_info_type, gfs_fs_info_struct>::value, "tagged");
static_assert(std::is_same<gfs_file_ops_type, gfs_file_ops_struct>::value, "tagged");
static_assert(std::is_same<gfs_dir_ops_type, gfs_dir_ops_struct>::value, "tagged");
static_assert(std::is_same<gfs_vector_ops_type, gfs_vector_ops_struct>::value, "tagged");
static_assert(
    std::is_same<decltype(gfs_file_ops_type::fsync), GFS_rcode_t8 (*)(gfs_hndl_type*)>::value,
    "typed");
static_assert(std::is_same<decltype(gfs_file_ops_type::allocate),
                           GFS_rcode_t8 (*)(gfs_hndl_type*, uint64, uint64)>::value,
              "typed");
static_assert(std::is_same<decltype(gfs_file_ops_type::open_from_handle),
                           GFS_rcode_t8 (*)(gfs_hndl_type*, gfs_hndl_type*)>::value,
              "typed");
static_assert(
    std::is_pointer<decltype(gfs_file_ops_type::scatter_read)>::value &&
        std::is_function<std::remove_pointer_t<decltype(gfs_file_ops_type::scatter_read)>>::value &&
        std::is_function<std::remove_pointer_t<decltype(gfs_file_ops_type::cat)>>::value &&
        std::is_function<std::remove_pointer_t<decltype(gfs_dir_ops_type::readdir)>>::value &&
        std::is_function<std::remove_pointer_t<decltype(gfs_vector_ops_type::get_iovec)>>::value &&
        std::is_function<std::remove_pointer_t<decltype(gfs_fs_info_type::clean)>>::value,
    "typed");

// rest is the part of the path after the volume prefix, starting at its separator. vol and rest
// are checked only for cases that should succeed.
struct PrefixCase {
    std::u32string path;
    bool ok;
    uint32 vol;
    std::u32string rest;
};

TEST(VolumePrefix, OneToThreeAsciiDigitsAColonAndASeparator) {
    // Three digits are allowed even when the value is 0 ("000"), but a fourth digit is refused.
    // "255" is accepted and "256" refused, so the volume must fit 0 to 255. A prefix needs at
    // least one digit, a colon and then '/' or '\\'.
    const PrefixCase cases[] = {
        {U"0:/a.bin", true, 0, U"/a.bin"},
        {U"0:\\a.bin", true, 0, U"\\a.bin"},
        {U"1:/", true, 1, U"/"},
        {U"000:/a", true, 0, U"/a"},
        {U"255:/x", true, 255, U"/x"},
        {U"256:/x", false, 0, U""},
        {U"0000:/a.bin", false, 0, U""},
        {U"0:a.bin", false, 0, U""},
        {U":/a.bin", false, 0, U""},
        {U"x:/a.bin", false, 0, U""},
        {U"0:", false, 0, U""},
        {U"", false, 0, U""},
        {U"\u0661:/a.bin", false, 0, U""}, // a digit, but not an ASCII one
    };
    for (const auto& c : cases) {
        uint32 vol = 99;
        const unichar_t* rest = nullptr;
        boolean ok = gfs_get_vol_from_fname(c.path.c_str(), &vol, &rest);
        EXPECT_EQ(c.ok, (bool)ok) << std::string(c.path.begin(), c.path.end());
        if (c.ok && ok) {
            EXPECT_EQ(c.vol, vol);
            EXPECT_EQ(c.rest, std::u32string(rest));
        }
    }
    // All-null arguments give false rather than a result.
    EXPECT_FALSE(gfs_get_vol_from_fname(nullptr, nullptr, nullptr));
}

TEST_F(MountedVolume, OpenResultsForEachKindOfBadPrefixOrVolume) {
    AssertCounter asserts;
    // Starting at 123 shows that a failed open sets the handle to 0.
    GFS_fhndl_type fh = 123;
    EXPECT_EQ(GFS_INV_PATH, GFS_open(U"0:a.bin", GFS_O_READ, &fh));
    EXPECT_EQ(0, fh);
    EXPECT_EQ(GFS_NOT_MOUNTED, GFS_open(U"1:/a.bin", GFS_O_READ, &fh));
    // A malformed path and a volume that is not mounted are ordinary results and are not reported.
    EXPECT_EQ(0, asserts.count());
    EXPECT_EQ(GFS_INV_VOL, GFS_open(U"2:/a.bin", GFS_O_READ, &fh));
    EXPECT_EQ(1, asserts.count()) << "a volume beyond the table is a caller's mistake";
    // A null place for the handle gives GFS_ERROR.
    EXPECT_EQ(GFS_ERROR, GFS_open(U"0:/a.bin", GFS_O_READ, nullptr));
}

TEST_F(MountedVolume, MountRules) {
    // The fixture mounts only volume 0. Volume 2 is past the table, as the open test above shows.
    EXPECT_TRUE(GFS_vol_mounted(0));
    EXPECT_FALSE(GFS_vol_mounted(1));
    EXPECT_FALSE(GFS_vol_mounted(2));
    // A mounted volume is refused as such before the new mount's file
    // system or flags are looked at.
    EXPECT_EQ(GFS_ERROR, GFS_mount_posix(0, 0, mRoot.c_str())) << "already mounted";
    EXPECT_EQ(GFS_ERROR,
              GFS_mount(0, GFS_FS_POSIX, GFS_MNT_READ_ONLY | GFS_MNT_WRITE_TEST, mRoot.c_str()));
    EXPECT_EQ(GFS_ERROR, GFS_mount(0, 9, 0, mRoot.c_str()));
    EXPECT_EQ(GFS_ERROR, GFS_mount(0, 3, 0, mRoot.c_str()));
    EXPECT_EQ(GFS_INV_VOL, GFS_mount(2, GFS_FS_POSIX, 0, mRoot.c_str()));
    // On the free volume 1, the same kinds of bad input get their own codes: type 7 gives
    // GFS_BAD_FS, type 3 (nothing registered there yet) gives GFS_FS_NOT_SUPPORTED, and read-only
    // together with write-test gives GFS_BAD_MODE.
    EXPECT_EQ(GFS_BAD_FS, GFS_mount(1, 7, 0, mRoot.c_str()));
    EXPECT_EQ(GFS_FS_NOT_SUPPORTED, GFS_mount(1, 3, 0, mRoot.c_str()));
    EXPECT_EQ(GFS_BAD_MODE,
              GFS_mount(1, GFS_FS_POSIX, GFS_MNT_READ_ONLY | GFS_MNT_WRITE_TEST, mRoot.c_str()));
    EXPECT_FALSE(GFS_vol_mounted(1));
    EXPECT_EQ(GFS_NOT_MOUNTED, GFS_unmount(1));

    // A raw volume mounts but has no files.
    EXPECT_EQ(GFS_OK, GFS_mount(1, GFS_FS_UNKNOWN, 0, nullptr));
    GFS_fhndl_type fh = 0;
    EXPECT_EQ(GFS_ERROR, GFS_open(U"1:/a.bin", GFS_O_READ, &fh));
    EXPECT_EQ(GFS_OK, GFS_unmount(1));
    EXPECT_FALSE(GFS_vol_mounted(1));
}

// A stand-in driver whose volumes get the file table the test chose.
const gfs_file_ops_type* gDriverOps = nullptr;
int gDriverReleases = 0;
// Hands the volume whatever table gDriverOps points to at the time of the mount.
GFS_rcode_t8 driverGetVol(gfs_vol_type* vol) {
    vol->f_ops = gDriverOps;
    return GFS_OK;
}
// Counts releases, so the test can check that a refused mount still gives the volume back to the
// driver.
GFS_rcode_t8 driverRelVol(gfs_vol_type*) {
    gDriverReleases++;
    return GFS_OK;
}
GFS_rcode_t8 driverOpen(gfs_vol_type*, gfs_hndl_type*) {
    return GFS_OK;
}
GFS_rcode_t8 driverClose(gfs_file_type*) {
    return GFS_OK;
}
uint32 driverRead(gfs_hndl_type*, void*, uint64, uint32, boolean) {
    return 0;
}

// The layer calls open, close and read on every file volume without
// looking, so a driver that leaves one out is refused at the mount rather
// than crashing the first open.
TEST_F(MountedVolume, ADriverWithoutOpenCloseOrReadIsRefusedAtTheMount) {
    // The third and fourth entries are the get-volume and release-volume operations; the driver is
    // registered as type 3.
    const gfs_fs_info_type driver = {gfs_FS_REGISTERED, nullptr, driverGetVol,
                                     driverRelVol,      nullptr, nullptr,
                                     nullptr,           nullptr, nullptr};
    ASSERT_EQ(GFS_OK, gfs_register_fs(3, &driver));
    gfs_file_ops_type complete{};
    complete.open = driverOpen;
    complete.close = driverClose;
    complete.read = driverRead;
    gfs_file_ops_type noOpen = complete, noClose = complete, noRead = complete;
    noOpen.open = nullptr;
    noClose.close = nullptr;
    noRead.read = nullptr;
    const struct {
        const char* what;
        const gfs_file_ops_type* ops;
    } refused[] = {
        {"no table", nullptr}, {"no open", &noOpen}, {"no close", &noClose}, {"no read", &noRead}};
    for (const auto& c : refused) {
        gDriverOps = c.ops;
        gDriverReleases = 0;
        AssertCounter asserts;
        // Each incomplete table gives GFS_ERROR, one report, one release and a volume that stays
        // unmounted.
        EXPECT_EQ(GFS_ERROR, GFS_mount(1, 3, 0, nullptr)) << c.what;
        EXPECT_EQ(1, asserts.count()) << c.what;
        EXPECT_EQ(1, gDriverReleases) << c.what << ": the driver let go of the volume";
        EXPECT_FALSE(GFS_vol_mounted(1)) << c.what;
    }
    gDriverOps = &complete;
    EXPECT_EQ(GFS_OK, GFS_mount(1, 3, 0, nullptr));
    EXPECT_TRUE(GFS_vol_mounted(1));
    EXPECT_EQ(GFS_OK, GFS_unmount(1));
    // complete lives on this test's stack, so the global is cleared and no later mount of type 3
    // uses it after it is gone.
    gDriverOps = nullptr;
}

struct VolEvent {
    GFS_ntfctn_type type;
    int vol;
};

// p_info is a GFS_ntfctn_info_type whose data points at the GFS_vol_t8 number of the volume.
void recordVolEvent(void* p_info, void* p_arg) {
    auto* info = static_cast<GFS_ntfctn_info_type*>(p_info);
    static_cast<std::vector<VolEvent>*>(p_arg)->push_back(
        {info->type, *static_cast<GFS_vol_t8*>(info->data)});
}

TEST_F(MountedVolume, MountAndUnmountAreAnnounced) {
    std::vector<VolEvent> events;
    TSK_ntfctn_ws_type ws{};
    TSK_ntfctn_start(&GFS_ntfctn, &ws, 0, recordVolEvent, &events);
    TempDir other;
    std::u32string otherRoot = utf32(other.path());
    EXPECT_EQ(GFS_OK, GFS_mount_posix(1, 0, otherRoot.c_str()));
    EXPECT_EQ(GFS_OK, GFS_unmount(1));
    // ws is local, so it is stopped before the test returns and before events is checked.
    TSK_ntfctn_stop(&GFS_ntfctn, &ws);
    // Only volume 1's mount and unmount are seen, in that order; volume 0 is not touched while
    // listening.
    ASSERT_EQ(2u, events.size());
    EXPECT_EQ(GFS_NTFCTN_VOL_READY, events[0].type);
    EXPECT_EQ(1, events[0].vol);
    EXPECT_EQ(GFS_NTFCTN_VOL_INVALID, events[1].type);
    EXPECT_EQ(1, events[1].vol);
}

TEST_F(MountedVolume, PowerDownUnmountsAndLeavesNothingToCrashOn) {
    writeFile(mDir.file("a.bin"), "abc");
    GFS_fhndl_type fh = openRead("a.bin");
    GFS_pwrdn();
    EXPECT_FALSE(GFS_vol_mounted(0));
    char buf[4];
    EXPECT_EQ(0u, GFS_read(fh, buf, sizeof(buf)));
    EXPECT_EQ(-1, GFS_tell(fh));
    // Unlike an orphaned handle after a plain unmount, a handle left over from a power-down cannot
    // be closed even once.
    EXPECT_EQ(GFS_INV_HNDL, GFS_close_hndl(&fh));
    GFS_fhndl_type other = 0;
    EXPECT_EQ(GFS_NOT_MOUNTED, open("a.bin", GFS_O_READ, &other));
    // Until GFS_pwrp, even a mount is refused.
    EXPECT_EQ(GFS_ERROR, GFS_mount_posix(0, 0, mRoot.c_str()));

    GFS_pwrp();
    ASSERT_EQ(GFS_OK, GFS_mount_posix(0, 0, mRoot.c_str()));
    fh = openRead("a.bin");
    EXPECT_EQ("abc", read(fh, 10));
    EXPECT_EQ(GFS_OK, GFS_close_hndl(&fh));
}

} // namespace
