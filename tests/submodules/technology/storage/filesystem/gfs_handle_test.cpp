// Handles: numbers and generations, reading, seeking, sharing, exclusive
// opens and orphaning by an unmount.
#include <atomic>
#include <thread>
#include <vector>

#include "mounted_volume.h"

namespace {

// Ten bytes at positions 0 to 9, so the seek offsets below trace by hand.
const std::string kDigits = "0123456789";

TEST_F(MountedVolume, ReadSeekTellAndCloseThroughOneHandle) {
    writeFile(mDir.file("digits.bin"), kDigits);
    GFS_fhndl_type fh = openRead("digits.bin");
    EXPECT_EQ(1, fh) << "the first handle: index 0, generation 1";
    gfs_hndl_type* slot = gfs_hndl_ptr(fh);
    ASSERT_NE(nullptr, slot);

    // Each read advances this handle's position by the bytes returned, so after "0123" the
    // position is 4.
    EXPECT_EQ("0123", read(fh, 4));
    EXPECT_EQ(4, GFS_tell(fh));
    EXPECT_FALSE(slot->eof_flag);
    // At position 4, only 6 of the 100 bytes are left. The short read sets eof_flag, and a
    // successful seek clears it again.
    EXPECT_EQ("456789", read(fh, 100)) << "a read across the end gets what is left";
    EXPECT_TRUE(slot->eof_flag);
    EXPECT_EQ("", read(fh, 1));

    EXPECT_EQ(GFS_OK, GFS_seek(fh, 2, GFS_SEEK_SET));
    EXPECT_FALSE(slot->eof_flag);
    EXPECT_EQ("234", read(fh, 3));
    // After "234" the position is 5, and -1 from the current position gives 4. Next, -3 from the
    // end of 10 gives 7, which reads "789".
    EXPECT_EQ(GFS_OK, GFS_seek(fh, -1, GFS_SEEK_CUR));
    EXPECT_EQ(4, GFS_tell(fh));
    EXPECT_EQ(GFS_OK, GFS_seek(fh, -3, GFS_SEEK_END));
    EXPECT_EQ("789", read(fh, 3));
    EXPECT_EQ(GFS_OK, GFS_seek(fh, 5, GFS_SEEK_END));
    EXPECT_EQ(15, GFS_tell(fh)) << "positions past the end are accepted";
    EXPECT_EQ("", read(fh, 1));

    EXPECT_EQ(GFS_OK, GFS_seek(fh, 3, GFS_SEEK_SET));
    // From position 3: -1 from the start, -4 from the current position and -11 from the end all
    // give -1. INT64_MIN and INT64_MAX would overflow the sum. All of these give GFS_BAD_LOC, not
    // a wrapped position.
    EXPECT_EQ(GFS_BAD_LOC, GFS_seek(fh, -1, GFS_SEEK_SET));
    EXPECT_EQ(GFS_BAD_LOC, GFS_seek(fh, -4, GFS_SEEK_CUR));
    EXPECT_EQ(GFS_BAD_LOC, GFS_seek(fh, -11, GFS_SEEK_END));
    EXPECT_EQ(GFS_BAD_LOC, GFS_seek(fh, INT64_MIN, GFS_SEEK_CUR));
    EXPECT_EQ(GFS_BAD_LOC, GFS_seek(fh, INT64_MAX, GFS_SEEK_END));
    EXPECT_EQ(GFS_INV_ORIGIN, GFS_seek(fh, 0, 3));
    EXPECT_EQ(3, GFS_tell(fh)) << "failed seeks leave the position";

    EXPECT_EQ(GFS_OK, GFS_close_hndl(&fh));
    // A successful close clears the caller's variable, so the old number cannot be used by
    // mistake.
    EXPECT_EQ(0, fh);
    fh = openRead("digits.bin");
    EXPECT_EQ(2, fh) << "the same slot, next generation";
    EXPECT_EQ("0123456789", read(fh, 10));
    GFS_close_hndl(&fh);
}

TEST_F(MountedVolume, StaleAndMalformedHandleNumbersAreRefusedAndReported) {
    writeFile(mDir.file("a.bin"), "abc");
    GFS_fhndl_type fh = openRead("a.bin");
    GFS_fhndl_type stale = fh;
    GFS_close_hndl(&fh);
    GFS_fhndl_type fresh = openRead("a.bin");
    ASSERT_NE(stale, fresh);

    AssertCounter asserts;
    // The list holds a closed handle's old generation, zero, -1, slot 64 (one past the 64-slot
    // table) with generation 1, and a number with bits above 32 set. Each of the four calls is
    // reported once, 5 × 4 = 20 reports, and each still returns its failure value.
    const GFS_fhndl_type bad[] = {stale, 0, -1, (GFS_fhndl_type)64 << 16 | 1,
                                  (GFS_fhndl_type)1 << 40 | 1};
    int expectedReports = 0;
    for (GFS_fhndl_type b : bad) {
        char buf[4];
        EXPECT_EQ(0u, GFS_read(b, buf, sizeof(buf))) << b;
        EXPECT_EQ(GFS_INV_HNDL, GFS_seek(b, 0, GFS_SEEK_SET)) << b;
        EXPECT_EQ(-1, GFS_tell(b)) << b;
        GFS_fhndl_type copy = b;
        EXPECT_EQ(GFS_INV_HNDL, GFS_close_hndl(&copy)) << b;
        expectedReports += 4;
    }
    EXPECT_EQ(expectedReports, asserts.count());
    EXPECT_EQ("abc", read(fresh, 3)) << "the live handle is untouched";
    GFS_close_hndl(&fresh);
}

TEST_F(MountedVolume, HandlesOnOneFileShareItsObject) {
    writeFile(mDir.file("shared.bin"), kDigits);
    GFS_fhndl_type first = openRead("shared.bin");
    GFS_fhndl_type second = openRead("shared.bin");
    ASSERT_NE(first, second);
    gfs_file_type* file = gfs_hndl_ptr(first)->file;
    ASSERT_NE(nullptr, file);
    EXPECT_EQ(file, gfs_hndl_ptr(second)->file);
    EXPECT_EQ(2, file->ref_cnt);
    // hndl_ll is the file object's list of handles; the newest open heads it.
    EXPECT_EQ(gfs_hndl_ptr(second), file->hndl_ll) << "new handles go in front";

    EXPECT_EQ("01", read(first, 2));
    EXPECT_EQ("0123", read(second, 4)) << "each handle has its own position";
    EXPECT_EQ(GFS_OK, GFS_close_hndl(&first));
    EXPECT_EQ(1, file->ref_cnt);
    EXPECT_EQ("4567", read(second, 4));
    EXPECT_EQ(GFS_OK, GFS_close_hndl(&second));
    EXPECT_EQ(gfs_FILE_STATUS_FREE, file->status) << "the last close frees the object";
}

TEST_F(MountedVolume, ExclusiveOpensConflictWithEveryOtherOpen) {
    writeFile(mDir.file("x.bin"), "x");
    // With GFS_O_ERROR_OK, an open that conflicts with an exclusive holder returns GFS_FILE_LOCKED
    // at once. Without it, the open waits (see the next test).
    const GFS_open_flags_t16 kExcl = GFS_O_READ | GFS_O_EXCLUSIVE | GFS_O_ERROR_OK;
    const GFS_open_flags_t16 kShared = GFS_O_READ | GFS_O_ERROR_OK;
    GFS_fhndl_type holder = 0, other = 0;

    ASSERT_EQ(GFS_OK, open("x.bin", kExcl, &holder));
    EXPECT_EQ(GFS_FILE_LOCKED, open("x.bin", kShared, &other));
    EXPECT_EQ(0, other);
    EXPECT_EQ(GFS_OK, open("x.bin", GFS_O_READ | GFS_O_RESERVED1, &other))
        << "an unlocked open ignores exclusive handles";
    EXPECT_EQ(GFS_OK, GFS_close_hndl(&other));
    // After one open failed as locked and another was closed, the count is back to the holder's
    // single reference.
    EXPECT_EQ(1, gfs_hndl_ptr(holder)->file->ref_cnt) << "failed opens give their share back";
    EXPECT_EQ(GFS_OK, GFS_close_hndl(&holder));

    ASSERT_EQ(GFS_OK, open("x.bin", kShared, &other));
    // The conflict works both ways: a shared handle that is already open blocks a new exclusive
    // open.
    EXPECT_EQ(GFS_FILE_LOCKED, open("x.bin", kExcl, &holder));
    EXPECT_EQ(GFS_OK, GFS_close_hndl(&other));
}

// Told apart by order, not by the clock: the holder lets go only after
// the waiter has set out, and the waiter's open can only succeed once it
// has. However late either thread runs, the open comes back after the
// close.
TEST_F(MountedVolume, AnOpenWithoutErrorOkWaitsForTheExclusiveHolder) {
    writeFile(mDir.file("x.bin"), "x");
    GFS_fhndl_type holder = 0;
    ASSERT_EQ(GFS_OK, open("x.bin", GFS_O_READ | GFS_O_EXCLUSIVE, &holder));
    // The main thread sets settingOut just before its blocking open. The closer sets letGo only
    // before it releases the file, so an open that returns while letGo is false returned during
    // the hold.
    std::atomic<bool> settingOut{false}, letGo{false};
    std::thread closer([&] {
        while (!settingOut) {
            std::this_thread::yield();
        }
        // The wait only makes the overlap likely. The check on letGo holds however the threads are
        // scheduled.
        TSK_suspend(50); // most likely the waiter is waiting by now
        letGo = true;
        GFS_close_hndl(&holder);
    });
    GFS_fhndl_type waiter = 0;
    settingOut = true;
    EXPECT_EQ(GFS_OK, open("x.bin", GFS_O_READ, &waiter));
    EXPECT_TRUE(letGo) << "the open finished while the exclusive holder still held the file";
    closer.join();
    EXPECT_EQ(GFS_OK, GFS_close_hndl(&waiter));
}

TEST_F(MountedVolume, ModesThatCannotWorkAreRefused) {
    writeFile(mDir.file("m.bin"), "m");
    GFS_fhndl_type fh = 0;
    // Truncating needs write access, and an unlocked open cannot also be exclusive, so each
    // combination is refused before the file is looked at.
    EXPECT_EQ(GFS_BAD_MODE, open("m.bin", GFS_O_READ | GFS_O_TRUNC, &fh));
    EXPECT_EQ(GFS_BAD_MODE, open("m.bin", GFS_O_READ | GFS_O_EXCLUSIVE | GFS_O_RESERVED1, &fh));

    std::u32string root = mRoot;
    // Volume 1 shares the fixture's root but is read-only. Write and append are refused, while
    // create is dropped: an existing file opens and a missing one is not found and not made.
    ASSERT_EQ(GFS_OK, GFS_mount_posix(1, GFS_MNT_READ_ONLY, root.c_str()));
    for (GFS_open_flags_t16 mode : {GFS_O_WRITE, GFS_O_READ | GFS_O_APPEND}) {
        EXPECT_EQ(GFS_BAD_MODE, GFS_open(U"1:/m.bin", mode, &fh)) << mode;
    }
    EXPECT_EQ(GFS_OK, GFS_open(U"1:/m.bin", GFS_O_READ | GFS_O_CREATE, &fh))
        << "create is dropped on a read-only volume";
    EXPECT_EQ(GFS_OK, GFS_close_hndl(&fh));
    EXPECT_EQ(GFS_FILE_NOT_FOUND, GFS_open(U"1:/new.bin", GFS_O_READ | GFS_O_CREATE, &fh));
    EXPECT_FALSE(pathExists(mDir.file("new.bin")));
}

TEST_F(MountedVolume, TheHandleTableHoldsSixtyFourHandles) {
    writeFile(mDir.file("h.bin"), "h");
    std::vector<GFS_fhndl_type> handles;
    // Opens of one file fill all 64 slots; the 65th open gets GFS_NO_FREE_HNDLS.
    for (int i = 0; i < 64; i++) {
        handles.push_back(openRead("h.bin"));
    }
    GFS_fhndl_type extra = 0;
    EXPECT_EQ(GFS_NO_FREE_HNDLS, open("h.bin", GFS_O_READ, &extra));
    EXPECT_EQ(GFS_OK, GFS_close_hndl(&handles[17]));
    EXPECT_EQ(GFS_OK, open("h.bin", GFS_O_READ, &extra));
    // The slot index sits above bit 16 of a handle number, so the number shifted right by 16 gives
    // 17.
    EXPECT_EQ(17, extra >> 16) << "the freed slot is reused";
    handles[17] = extra;
    for (auto& fh : handles) {
        EXPECT_EQ(GFS_OK, GFS_close_hndl(&fh));
    }
}

TEST_F(MountedVolume, AnUnmountOrphansOpenHandles) {
    writeFile(mDir.file("o.bin"), kDigits);
    GFS_fhndl_type fh = openRead("o.bin");
    EXPECT_EQ("01", read(fh, 2));
    // Unmounting with a handle open orphans it rather than freeing it. It is marked with
    // GFS_O_RESERVED3, reads return nothing and seek and tell fail, but unlike stale numbers
    // nothing is reported.
    EXPECT_EQ(GFS_OK, GFS_unmount(0));

    AssertCounter asserts;
    EXPECT_EQ("", read(fh, 4));
    EXPECT_EQ(GFS_INV_HNDL, GFS_seek(fh, 0, GFS_SEEK_SET));
    EXPECT_EQ(-1, GFS_tell(fh));
    EXPECT_EQ(0, asserts.count()) << "an orphaned handle is still a valid one";
    EXPECT_TRUE(gfs_hndl_ptr(fh)->open_flags & GFS_O_RESERVED3);
    GFS_fhndl_type copy = fh;
    EXPECT_EQ(GFS_OK, GFS_close_hndl(&copy));
    // The first close frees the slot. The same number is then stale and refused.
    EXPECT_EQ(GFS_INV_HNDL, GFS_close_hndl(&fh)) << "and closes once";
}

// The preview remounts volume 0 while its playback thread may still be
// reading: the reader must see the file end, and nothing may break.
TEST_F(MountedVolume, RemountingWhileAnotherThreadReadsOrphansItsHandle) {
    // A 64 KiB file read in 4 KiB chunks, rewound before each read, so the reader always has data
    // to get until the remount.
    std::string content(64 * 1024, 'r');
    writeFile(mDir.file("big.bin"), content);
    TempDir next;
    std::u32string nextRoot = utf32(next.path());

    for (int round = 0; round < 5; round++) {
        GFS_fhndl_type fh = openRead("big.bin");
        std::atomic<bool> started{false}, remounted{false}, stop{false};
        std::atomic<long> bytesAfterRemount{0};
        std::thread reader([&] {
            char buf[4096];
            while (!stop) {
                GFS_seek(fh, 0, GFS_SEEK_SET);
                // remounted is sampled before the read starts. Only reads begun after the remount
                // are counted, so a read already under way when the flag flips is not miscounted.
                bool after = remounted;
                uint32 n = GFS_read(fh, buf, sizeof(buf));
                if (after) {
                    bytesAfterRemount += n;
                }
                started = true;
            }
        });
        while (!started) {
            TSK_suspend(1);
        }
        ASSERT_EQ(GFS_OK, GFS_unmount(0));
        remounted = true;
        // Round 0 and other even rounds remount onto the empty nextRoot, odd rounds onto the same
        // mRoot. Either way the old handle must see the end of the file. Even rounds then restore
        // mRoot so the next openRead finds big.bin.
        ASSERT_EQ(GFS_OK, GFS_mount_posix(0, 0, (round % 2 ? mRoot : nextRoot).c_str()));
        // Gives the reader time to try reads on the orphaned handle before it is told to stop.
        TSK_suspend(20);
        stop = true;
        reader.join();
        EXPECT_EQ(0, bytesAfterRemount.load()) << round;
        EXPECT_EQ(GFS_OK, GFS_close_hndl(&fh)) << round;
        if (round % 2 == 0) {
            GFS_unmount(0);
            GFS_mount_posix(0, 0, mRoot.c_str());
        }
    }
}

TEST_F(MountedVolume, ManyThreadsOpenReadAndCloseTogether) {
    for (int f = 0; f < 4; f++) {
        // Files of 1000 to 1003 bytes of 'a' to 'd'. Each differs in size and content, so a read
        // served from the wrong file object fails the comparison.
        writeFile(mDir.file("f" + std::to_string(f)), std::string(1000 + f, (char)('a' + f)));
    }
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; i++) {
                // (t + i) % 4 spreads the four threads over different files at each step, and over
                // all four files in turn.
                int f = (t + i) % 4;
                GFS_fhndl_type fh = 0;
                if (open("f" + std::to_string(f), GFS_O_READ | GFS_O_ERROR_OK, &fh) != GFS_OK) {
                    failures++;
                    continue;
                }
                // Asking for 5000 bytes reads past the end, so the whole file comes back in one
                // call.
                std::string got = read(fh, 5000);
                if (got != std::string(1000 + f, (char)('a' + f))) {
                    failures++;
                }
                if (GFS_close_hndl(&fh) != GFS_OK) {
                    failures++;
                }
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(0, failures.load());
    // Once the threads are done, GFS_FILE_CNT opens and closes in a row must all succeed, so the
    // stress left the tables able to give out slots.
    for (int i = 0; i < GFS_FILE_CNT; i++) {
        GFS_fhndl_type fh = 0;
        ASSERT_EQ(GFS_OK, open("f0", GFS_O_READ, &fh));
        GFS_close_hndl(&fh);
    }
}

TEST_F(MountedVolume, HandlesOfADeletedTaskAreClosedForIt) {
    writeFile(mDir.file("t.bin"), "t");
    GFS_fhndl_type owned = 0, unowned = 0;
    ASSERT_EQ(GFS_OK, open("t.bin", GFS_O_READ, &owned));
    ASSERT_EQ(GFS_OK, open("t.bin", GFS_O_READ | GFS_O_NOT_TASK_OWNED, &unowned));
    // A handle records the task that opened it, unless GFS_O_NOT_TASK_OWNED is given, in which
    // case the owner is null.
    EXPECT_EQ(TSK_get_id(), gfs_hndl_ptr(owned)->owner_task);
    EXPECT_EQ(nullptr, gfs_hndl_ptr(unowned)->owner_task);

    // The task layer announces deleted tasks on this list.
    TSK_ntfctn_send(&TSK_del_ntfctn_list, TSK_get_id());
    // The owned handle was closed by the layer in answer to the delete notice, while the unowned
    // one stays readable.
    EXPECT_FALSE(gfs_hndl_ptr(owned)->in_use);
    EXPECT_EQ("t", read(unowned, 1));
    EXPECT_EQ(GFS_OK, GFS_close_hndl(&unowned));
}

} // namespace
