// The POSIX driver: roots, host paths, staying inside the root, sharing by
// identity, and the host's answers.
#include <sys/stat.h>
#include <unistd.h>

#include "gfs_posix_int.h"
#include "mounted_volume.h"

namespace {

// fs_info is a memory handle; TSK_mem_lock gives the driver's vol_info_type for the volume.
// Returns null when gfs_vol_ptr gives no volume.
const vol_info_type* volInfo(GFS_vol_t8 vol) {
    gfs_vol_type* v = gfs_vol_ptr(vol);
    return v != nullptr ? static_cast<const vol_info_type*>(TSK_mem_lock(v->fs_info)) : nullptr;
}

TEST_F(MountedVolume, TheRootAlwaysEndsInASeparator) {
    const vol_info_type* info = volInfo(0);
    ASSERT_NE(nullptr, info);
    EXPECT_EQ(mDir.path() + "/", info->vpath);
    // vpath_len is one more than the length of vpath, which is the root plus its added '/'.
    EXPECT_EQ(mDir.path().size() + 2, info->vpath_len);

    std::u32string withSlash = mRoot + U"/";
    ASSERT_EQ(GFS_OK, GFS_mount_posix(1, 0, withSlash.c_str()));
    EXPECT_EQ(mDir.path() + "/", volInfo(1)->vpath) << "a trailing separator is kept as it is";
    EXPECT_EQ(GFS_OK, GFS_unmount(1));
}

TEST_F(MountedVolume, AMissingRootIsCreatedWithItsParents) {
    // The umask is set to 002 during the mount so the expected 0775 does not depend on the
    // environment's umask; it is restored right after.
    mode_t old = umask(002);
    std::string deep = mDir.file("a/b/c");
    std::u32string root = utf32(deep);
    EXPECT_EQ(GFS_OK, GFS_mount_posix(1, 0, root.c_str()));
    umask(old);
    struct stat st;
    ASSERT_EQ(0, stat(deep.c_str(), &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(0775u, st.st_mode & 0777);
    ASSERT_EQ(0, stat(mDir.file("a").c_str(), &st));
    EXPECT_EQ(0775u, st.st_mode & 0777);
    EXPECT_EQ(GFS_OK, GFS_unmount(1));
}

TEST_F(MountedVolume, ARootThatCannotBeADirectoryLeavesTheVolumeUnmounted) {
    writeFile(mDir.file("plain.bin"), "x");
    // A regular file, and a path beneath one, cannot become the root directory.
    for (const std::string& bad : {mDir.file("plain.bin"), mDir.file("plain.bin/sub")}) {
        std::u32string root = utf32(bad);
        EXPECT_NE(GFS_OK, GFS_mount_posix(1, 0, root.c_str())) << bad;
        EXPECT_FALSE(GFS_vol_mounted(1)) << bad;
    }
    // Each of these is a caller's mistake: reported, and the mount fails.
    // A root is at most 4095 characters, 4094 when a '/' is to be added;
    // its UTF-8 form must fit too, and every character must be one.
    const std::u32string refused[] = {
        U"",
        std::u32string(5000, U'd'),
        U"/" + std::u32string(4094, U'd'),        // 4095 without its '/'
        U"/" + std::u32string(4094, U'd') + U"/", // 4096
        U"/" + std::u32string(2047, U'\u00e9'),   // 4095 bytes, no room for '/'
        U"/tmp/\x110000",
    };
    // The second to last entry is 2047 two-byte characters plus '/' (2 × 2047 + 1 = 4095 bytes),
    // with no room for the added '/'. The last entry is past the highest Unicode value.
    for (const std::u32string& root : refused) {
        AssertCounter asserts;
        EXPECT_EQ(GFS_ERROR, GFS_mount_posix(1, 0, root.c_str())) << root.size();
        EXPECT_EQ(1, asserts.count()) << root.size();
        EXPECT_FALSE(GFS_vol_mounted(1));
    }
    AssertCounter asserts;
    EXPECT_EQ(GFS_ERROR, GFS_mount_posix(1, 0, nullptr));
    EXPECT_EQ(1, asserts.count());
    GFS_fhndl_type fh = 0;
    // After every refused root, volume 1 is still unmounted.
    EXPECT_EQ(GFS_NOT_MOUNTED, GFS_open(U"1:/plain.bin", GFS_O_READ, &fh));
}

TEST_F(MountedVolume, TheHostsAnswersBecomeResultCodes) {
    writeFile(mDir.file("plain.bin"), "x");
    mkdir(mDir.file("dir").c_str(), 0755);
    GFS_fhndl_type fh = 0;
    // A missing file and a missing folder both give GFS_FILE_NOT_FOUND. A regular file used as a
    // folder gives GFS_INV_PATH, and so does a 4200-character name.
    EXPECT_EQ(GFS_FILE_NOT_FOUND, open("missing.bin", GFS_O_READ, &fh));
    EXPECT_EQ(GFS_FILE_NOT_FOUND, open("nodir/missing.bin", GFS_O_READ, &fh));
    EXPECT_EQ(GFS_INV_PATH, open("plain.bin/inside", GFS_O_READ, &fh));
    EXPECT_EQ(GFS_ERROR, open("dir", GFS_O_READ, &fh)) << "a directory is not a file";
    EXPECT_EQ(GFS_ERROR, open("", GFS_O_READ, &fh)) << "nor is the root";
    EXPECT_EQ(0, fh);
    std::string longName(4200, 'n');
    EXPECT_EQ(GFS_INV_PATH, open(longName, GFS_O_READ, &fh));
}

TEST_F(MountedVolume, NamesThatClimbOutOfTheRootAreRefused) {
    // A manifest from someone else names the file; it must not reach
    // anything outside the output folder.
    TempDir outside;
    writeFile(outside.file("secret"), "secret");
    mkdir(mDir.file("sub").c_str(), 0755);
    // Reaches the other temporary folder as a sibling, by its last path component.
    std::string up = "../" + outside.path().substr(outside.path().rfind('/') + 1) + "/secret";
    // "sub/.." and "a/../b" would stay inside the root, yet they are refused too: any ".."
    // component is refused.
    const std::string refused[] = {"..", "../x", up, "sub/../../x", "sub/..", "a/../b"};
    for (const auto& name : refused) {
        GFS_fhndl_type fh = 0;
        EXPECT_EQ(GFS_INV_PATH, open(name, GFS_O_READ, &fh)) << name;
    }
    // Names that only look similar are ordinary names under the root.
    writeFile(mDir.file("..hidden"), "dots");
    writeFile(mDir.file("x.."), "dots");
    GFS_fhndl_type fh = openRead("..hidden");
    EXPECT_EQ("dots", read(fh, 10));
    GFS_close_hndl(&fh);
    fh = openRead("x..");
    GFS_close_hndl(&fh);
}

TEST_F(MountedVolume, LinksThatLeadOutOfTheRootAreRefused) {
    TempDir outside;
    writeFile(outside.file("secret"), "secret");
    writeFile(mDir.file("inner"), "inner");
    mkdir(mDir.file("sub").c_str(), 0755);
    // One link each to a file outside, a folder outside and a missing file outside, plus one link
    // that stays inside.
    ASSERT_EQ(0, symlink(outside.file("secret").c_str(), mDir.file("out.bin").c_str()));
    ASSERT_EQ(0, symlink(outside.path().c_str(), mDir.file("outdir").c_str()));
    ASSERT_EQ(0, symlink(outside.file("missing").c_str(), mDir.file("dangling.bin").c_str()));
    ASSERT_EQ(0, symlink(mDir.file("inner").c_str(), mDir.file("sub/in.bin").c_str()));
    const struct {
        const char* name;
        GFS_open_flags_t16 mode;
    } refused[] = {
        {"out.bin", GFS_O_READ},
        {"outdir/secret", GFS_O_READ},
        {"outdir/new/file", GFS_O_WRITE | GFS_O_CREATE},
        {"dangling.bin", GFS_O_WRITE | GFS_O_CREATE},
    };
    for (const auto& c : refused) {
        GFS_fhndl_type fh = 0;
        EXPECT_EQ(GFS_INV_PATH, open(c.name, c.mode, &fh)) << c.name;
        EXPECT_EQ(0, fh);
    }
    // Creating through the folder link or the dangling link did not make anything outside the
    // root.
    EXPECT_FALSE(pathExists(outside.file("missing")));
    EXPECT_FALSE(pathExists(outside.file("new")));
    // A link that stays inside, and new files in new folders, are fine.
    GFS_fhndl_type fh = openRead("sub/in.bin");
    EXPECT_EQ("inner", read(fh, 10));
    GFS_close_hndl(&fh);
    // Missing folders under the root are made on the way.
    ASSERT_EQ(GFS_OK, open("made/here/new.bin", GFS_O_WRITE | GFS_O_CREATE, &fh));
    GFS_close_hndl(&fh);
    EXPECT_TRUE(pathExists(mDir.file("made/here/new.bin")));
}

TEST_F(MountedVolume, AnAbsoluteNameStaysUnderTheRoot) {
    mkdir(mDir.file("etc").c_str(), 0755);
    writeFile(mDir.file("etc/hostname"), "inside");
    // A leading '/' does not start a host path; the name is joined to the root.
    GFS_fhndl_type fh = openRead("/etc/hostname"); // the volume path is //etc/hostname
    EXPECT_EQ("inside", read(fh, 10));
    GFS_close_hndl(&fh);
}

TEST_F(MountedVolume, OneHostFileReachedTwoWaysSharesOneObject) {
    writeFile(mDir.file("one.bin"), "same");
    // A hard link gives the same host file under a second name. Files are matched by identity, not
    // by name, so both handles share one object with a count of 2.
    ASSERT_EQ(0, link(mDir.file("one.bin").c_str(), mDir.file("two.bin").c_str()));
    GFS_fhndl_type a = openRead("one.bin");
    GFS_fhndl_type b = openRead("two.bin");
    EXPECT_EQ(gfs_hndl_ptr(a)->file, gfs_hndl_ptr(b)->file);
    EXPECT_EQ(2, gfs_hndl_ptr(a)->file->ref_cnt);
    GFS_close_hndl(&a);
    GFS_close_hndl(&b);
}

TEST_F(MountedVolume, ReadsStopAtTheSizeRecordedWhenTheFileWasOpened) {
    writeFile(mDir.file("grow.bin"), "1234");
    GFS_fhndl_type fh = openRead("grow.bin");
    writeFile(mDir.file("grow.bin"), "12345678");
    // The size was recorded at open as 4, so the handle stops there even though the file now holds
    // 8 bytes.
    EXPECT_EQ("1234", read(fh, 100));
    EXPECT_EQ(GFS_OK, GFS_seek(fh, 4, GFS_SEEK_SET));
    EXPECT_EQ("", read(fh, 4));

    // A second opener refreshes the shared record.
    GFS_fhndl_type second = openRead("grow.bin");
    EXPECT_EQ("12345678", read(second, 100));
    EXPECT_EQ(GFS_OK, GFS_seek(fh, 4, GFS_SEEK_SET));
    // The second open refreshed the shared size, so the first handle now reads the bytes past 4.
    EXPECT_EQ("5678", read(fh, 100));
    GFS_close_hndl(&fh);
    GFS_close_hndl(&second);
}

TEST_F(MountedVolume, CreatingMakesTheFileAndItsFolders) {
    GFS_fhndl_type fh = 0;
    // Create makes the missing folders and an empty file.
    ASSERT_EQ(GFS_OK, open("new/deeper/made.bin", GFS_O_READ | GFS_O_WRITE | GFS_O_CREATE, &fh));
    EXPECT_TRUE(pathExists(mDir.file("new/deeper/made.bin")));
    EXPECT_EQ("", read(fh, 10));
    GFS_close_hndl(&fh);

    writeFile(mDir.file("full.bin"), "content");
    // With write access, truncate empties the existing file at the open.
    ASSERT_EQ(GFS_OK, open("full.bin", GFS_O_READ | GFS_O_WRITE | GFS_O_TRUNC, &fh));
    EXPECT_EQ("", readFile(mDir.file("full.bin")));
    GFS_close_hndl(&fh);
}

// Root may open anything, so the read-only case runs as an ordinary user.
void openReadOnlyFileAsOrdinaryUser(const std::string& dir) {
    // Drops to an unprivileged user when running as root. Each non-zero exit code names the step
    // that failed.
    if (geteuid() == 0 && setresuid(65534, 65534, 65534) != 0) {
        _exit(3);
    }
    GFS_fhndl_type fh = 0;
    std::u32string path = utf32("0:/ro.bin");
    if (GFS_open(path.c_str(), GFS_O_READ, &fh) != GFS_OK) {
        _exit(4);
    }
    char buf[8] = {};
    if (GFS_read(fh, buf, sizeof(buf)) != 8 || std::string(buf, 8) != "readonly") {
        _exit(5);
    }
    // The host's 0444 mode shows up as GFS_ATTR_READ_ONLY.
    if ((gfs_hndl_ptr(fh)->file->stat.attr & GFS_ATTR_READ_ONLY) == 0) {
        _exit(6);
    }
    GFS_close_hndl(&fh);
    // Asking for write access to a read-only file gives GFS_ERROR.
    if (GFS_open(path.c_str(), GFS_O_READ | GFS_O_WRITE, &fh) != GFS_ERROR) {
        _exit(7);
    }
    (void)dir;
    _exit(0);
}

TEST_F(MountedVolume, AReadOnlyFileOpensForReadingButNotForWriting) {
    writeFile(mDir.file("ro.bin"), "readonly");
    // 0755 on the folder lets the other user reach the file, and 0444 on the file lets it read but
    // not write.
    chmod(mDir.file("ro.bin").c_str(), 0444);
    chmod(mDir.path().c_str(), 0755);
    // EXPECT_EXIT runs the check in a child process, so the change of user does not last into the
    // rest of the tests.
    EXPECT_EXIT(openReadOnlyFileAsOrdinaryUser(mDir.path()), ::testing::ExitedWithCode(0), "");
}

} // namespace
