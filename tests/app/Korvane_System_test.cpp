// Korvane::System: the order of power-up and power-down, and volume 0.
//
// The module hooks are wrapped at link time (see tests/CMakeLists.txt), so
// every call System makes into a module is recorded before it goes through.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "GFS_pub_posix.h"
#include "GFX_pub.h"
#include "HWM_pub.h"
#include "Korvane_System.h"
#include "temp_dir.h"
#include "TSK_pub.h"
#include "UFS_pub.h"

namespace {

std::vector<std::string> gCalls;

} // namespace

#define RECORDED_HOOK(name)                                                                        \
    extern "C" void __real_##name(void);                                                           \
    extern "C" void __wrap_##name(void) {                                                          \
        gCalls.push_back(#name);                                                                   \
        __real_##name();                                                                           \
    }

RECORDED_HOOK(TSK_pwrp)
RECORDED_HOOK(TSK_init)
RECORDED_HOOK(TSK_pwrdn)
RECORDED_HOOK(GFS_pwrp)
RECORDED_HOOK(GFS_pwrdn)
RECORDED_HOOK(HWM_init)
RECORDED_HOOK(HWM_pwrdn)
RECORDED_HOOK(GFX_pwrp)
RECORDED_HOOK(GFX_init)
RECORDED_HOOK(GFX_pwrdn)

extern "C" void __real_HWM_pwr_on(HWM_pwr_type command);
extern "C" void __wrap_HWM_pwr_on(HWM_pwr_type command) {
    gCalls.push_back("HWM_pwr_on(" + std::to_string(command) + ")");
    __real_HWM_pwr_on(command);
}

extern "C" GFS_rcode_t8 __real_GFS_mount_posix(GFS_vol_t8 vol, GFS_mount_flags_t8 flags,
                                               const unichar_t* path);
extern "C" GFS_rcode_t8 __wrap_GFS_mount_posix(GFS_vol_t8 vol, GFS_mount_flags_t8 flags,
                                               const unichar_t* path) {
    gCalls.push_back("GFS_mount_posix(" + std::to_string(vol) + ")");
    return __real_GFS_mount_posix(vol, flags, path);
}

namespace {

UNI::String platformPath(const std::string& path) {
    std::u32string wide = utf32(path);
    return UNI::String(wide.c_str(), (size_t)-1);
}

std::string readThrough(UFS_file_hndl_type fh) {
    char buf[64];
    UFS_size_t32 n = UFS_read(fh, buf, sizeof(buf));
    return std::string(buf, n > 0 ? (size_t)n : 0);
}

TEST(KorvaneSystem, PowersEachModuleUpAndDownOnceInOrder) {
    TempDir root;
    gCalls.clear();
    {
        Korvane::System system(platformPath(root.path()));
        EXPECT_EQ(
            (std::vector<std::string>{"TSK_pwrp", "GFS_pwrp", "GFS_mount_posix(0)", "HWM_pwr_on(0)",
                                      "GFX_pwrp", "TSK_init", "HWM_init", "GFX_init"}),
            gCalls);
        gCalls.clear();
    }
    EXPECT_EQ((std::vector<std::string>{"GFX_pwrdn", "HWM_pwrdn", "GFS_pwrdn", "TSK_pwrdn"}),
              gCalls);
    EXPECT_FALSE(GFS_vol_mounted(0));
    EXPECT_EQ(nullptr, TSK_bkgd_id);
}

TEST(KorvaneSystem, MountsVolumeZeroOnTheRoot) {
    TempDir root;
    writeFile(root.file("intro_a.bin"), "frames");
    Korvane::System system(platformPath(root.path()));
    EXPECT_TRUE(GFS_vol_mounted(0));
    UFS_file_hndl_type fh = UFS_open(U"0:/intro_a.bin", UFS_O_READ);
    ASSERT_TRUE(UFS_fh_is_valid(fh));
    EXPECT_EQ("frames", readThrough(fh));
    EXPECT_EQ(UFS_RESULT_OK, UFS_close(fh));
}

TEST(KorvaneSystem, CreatesAMissingRootWithItsParents) {
    TempDir base;
    std::string root = base.file("not/there/yet");
    Korvane::System system(platformPath(root));
    EXPECT_TRUE(GFS_vol_mounted(0));
    struct stat st;
    ASSERT_EQ(0, stat(root.c_str(), &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST(KorvaneSystem, MountingAgainMovesVolumeZero) {
    TempDir first, second;
    writeFile(first.file("a.bin"), "first");
    writeFile(second.file("b.bin"), "second");
    Korvane::System system(platformPath(first.path()));
    UFS_file_hndl_type old = UFS_open(U"0:/a.bin", UFS_O_READ);
    ASSERT_TRUE(UFS_fh_is_valid(old));
    EXPECT_EQ("fi", std::string(readThrough(old), 0, 2));
    UFS_lseek(old, 0, UFS_SEEK_SET);

    system.mountFileSystem(platformPath(second.path()));
    EXPECT_EQ("", readThrough(old)) << "a handle on the old volume reads nothing";
    EXPECT_EQ(UFS_RESULT_OK, UFS_close(old));
    EXPECT_EQ(UFS_RESULT_FILE_NOT_FOUND, UFS_open(U"0:/a.bin", UFS_O_READ));
    UFS_file_hndl_type fh = UFS_open(U"0:/b.bin", UFS_O_READ);
    EXPECT_EQ("second", readThrough(fh));
    UFS_close(fh);
}

TEST(KorvaneSystem, ARootThatCannotBeMadeLeavesVolumeZeroUnmounted) {
    TempDir base;
    writeFile(base.file("file"), "x");
    Korvane::System system(platformPath(base.file("file/sub")));
    EXPECT_FALSE(GFS_vol_mounted(0));
    EXPECT_EQ(UFS_RESULT_NO_MOUNT, UFS_open(U"0:/a.bin", UFS_O_READ));

    system.mountFileSystem(platformPath(base.path()));
    EXPECT_TRUE(GFS_vol_mounted(0));
}

} // namespace
