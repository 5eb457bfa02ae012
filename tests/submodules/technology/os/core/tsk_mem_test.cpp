// Memory blocks reached through handles, owned by a task or by nobody.
#include <gtest/gtest.h>

#include <thread>

#include "rtl_capture.h"
#include "TSK_pub.h"

namespace {

TEST(MemoryHandles, AnUnownedBlockIsReadyToUseAndFreedThroughItsHandle) {
    TSK_mhndl_type hndl = nullptr;
    // TSK_MALLOC_NOT_OWNED leaves the block with no owner and owner_attr 0; the handle is both
    // returned and stored through the last argument.
    TSK_mhndl_type returned = TSK_mem_allocate(1000, TSK_MALLOC_NOT_OWNED, &hndl);
    ASSERT_NE(nullptr, hndl);
    EXPECT_EQ(returned, hndl);
    EXPECT_EQ(1000u, hndl->size);
    EXPECT_EQ(nullptr, hndl->owner);
    EXPECT_EQ(0, hndl->owner_attr);

    auto* data = static_cast<unsigned char*>(TSK_mem_lock(hndl));
    ASSERT_NE(nullptr, data);
    memset(data, 0xA5, 1000);
    TSK_mem_unlock(hndl);
    // Locking again after an unlock gives the same address, and the contents written earlier
    // remain.
    EXPECT_EQ(data, TSK_mem_lock_wr(hndl, nullptr)) << "locking never moves a block";
    EXPECT_EQ(0xA5, data[999]);

    // Freeing sets the handle to null; a null handle or a null pointer to one is then ignored, and
    // locking a null handle gives null.
    TSK_mem_free(&hndl);
    EXPECT_EQ(nullptr, hndl);
    TSK_mem_free(&hndl); // already null: nothing happens
    TSK_mem_free(nullptr);
    EXPECT_EQ(nullptr, TSK_mem_lock(nullptr));
}

TEST(MemoryHandles, AZeroSizedBlockStillHasAnAddress) {
    // The output pointer may be null, since the handle is also returned.
    TSK_mhndl_type hndl = TSK_mem_allocate(0, TSK_MALLOC_NOT_OWNED, nullptr);
    ASSERT_NE(nullptr, hndl);
    EXPECT_NE(nullptr, TSK_mem_lock(hndl));
    EXPECT_EQ(0u, hndl->size);
    TSK_mem_free(&hndl);
}

TEST(MemoryHandles, OwnedBlocksAreListedWithTheirTaskUntilFreed) {
    TSK_id_type me = TSK_get_id();
    TSK_mhndl_type first = nullptr, second = nullptr, third = nullptr;
    // Flags 0 make each block owned by the calling task with owner_attr 1, and each new block is
    // put at the head of the task's mem_link list, linked through next.
    TSK_mem_allocate(8, 0, &first);
    TSK_mem_allocate(8, 0, &second);
    TSK_mem_allocate(8, 0, &third);
    ASSERT_NE(nullptr, third);
    EXPECT_EQ(me, first->owner);
    EXPECT_EQ(1, first->owner_attr);
    // Newest first.
    EXPECT_EQ(third, me->mem_link);
    EXPECT_EQ(second, third->next);
    EXPECT_EQ(first, second->next);

    // Freeing a block in the middle relinks its neighbours.
    TSK_mem_free(&second);
    EXPECT_EQ(third, me->mem_link);
    EXPECT_EQ(first, third->next);
    TSK_mem_free(&third);
    EXPECT_EQ(first, me->mem_link);
    TSK_mem_free(&first);
    EXPECT_EQ(nullptr, me->mem_link);
}

void* gDestroyedData = nullptr;
void rememberDestroy(void* data) {
    gDestroyedData = data;
}

TEST(MemoryHandles, TheDestroyFunctionSeesTheBlockBeforeItIsFreed) {
    TSK_mhndl_type hndl = TSK_mem_allocate(16, TSK_MALLOC_NOT_OWNED, nullptr);
    ASSERT_NE(nullptr, hndl);
    void* data = TSK_mem_lock(hndl);
    // The destroy function set on the handle receives the block's data address when the block is
    // freed.
    hndl->dstry_func = rememberDestroy;
    TSK_mem_free(&hndl);
    EXPECT_EQ(data, gDestroyedData);
}

TEST(MemoryHandlesDeathTest, ContiguousBlocksAreNotSupported) {
    EXPECT_DEATH(
        {
            installPrintingTrap();
            TSK_mem_allocate(16, TSK_MALLOC_NOT_OWNED | TSK_MALLOC_CONTIGUOUS, nullptr);
        },
        "errnum=6E5D8017");
}

TEST(MemoryHandlesDeathTest, AThreadThatEndsOwningABlockIsReported) {
    EXPECT_DEATH(
        {
            installPrintingTrap();
            std::thread leaker([] { TSK_mem_allocate(16, 0, nullptr); });
            leaker.join();
        },
        "errnum=6E5D807E");
}

} // namespace
