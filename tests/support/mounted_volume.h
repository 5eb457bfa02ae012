/*
 * A powered-up file system with volume 0 mounted on a fresh temporary
 * directory, and a listener that counts failed-assertion reports.
 */
#ifndef TAVISTO_TESTS_MOUNTED_VOLUME_H
#define TAVISTO_TESTS_MOUNTED_VOLUME_H

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "gfs_int.h"
#include "GFS_pub_posix.h"
#include "temp_dir.h"
#include "TSK_pub.h"
#include "UTL_pub.h"

class AssertCounter {
public:
    AssertCounter() { TSK_ntfctn_start(&UTL_ntfctn, &mWs, 0, &AssertCounter::count, this); }
    ~AssertCounter() { TSK_ntfctn_stop(&UTL_ntfctn, &mWs); }
    int count() const { return mCount; }

private:
    static void count(void*, void* arg) { static_cast<AssertCounter*>(arg)->mCount++; }
    TSK_ntfctn_ws_type mWs{};
    std::atomic<int> mCount{0};
};

class MountedVolume : public ::testing::Test {
protected:
    void SetUp() override {
        TSK_pwrp();
        GFS_pwrp();
        mRoot = utf32(mDir.path());
        ASSERT_EQ(GFS_OK, GFS_mount_posix(0, 0, mRoot.c_str()));
    }
    void TearDown() override { GFS_pwrdn(); }

    static std::u32string volPath(const std::string& name) { return utf32("0:/" + name); }

    GFS_rcode_t8 open(const std::string& name, GFS_open_flags_t16 mode, GFS_fhndl_type* fh) {
        return GFS_open(volPath(name).c_str(), mode, fh);
    }

    // Opens for reading and fails the test if that does not work.
    GFS_fhndl_type openRead(const std::string& name) {
        GFS_fhndl_type fh = 0;
        EXPECT_EQ(GFS_OK, open(name, GFS_O_READ, &fh)) << name;
        return fh;
    }

    std::string read(GFS_fhndl_type fh, uint32 len) {
        std::string buf(len, '\0');
        buf.resize(GFS_read(fh, &buf[0], len));
        return buf;
    }

    TempDir mDir;
    std::u32string mRoot;
};

#endif
