// UNI::String: construction, the three states, and copy-on-write sharing.
#include <gtest/gtest.h>

#include <string.h>

#include <thread>
#include <vector>

#include "UNI_String.h"
#include "UTL_pub.h"

namespace {

uintptr_t wordOf(const UNI::String& s) {
    uintptr_t word;
    memcpy(&word, &s, sizeof(word));
    return word;
}

UNI::String::StringCountedRef* blockOf(const UNI::String& s) {
    return reinterpret_cast<UNI::String::StringCountedRef*>(wordOf(s));
}

std::u32string text(const UNI::String& s) {
    return std::u32string(s.cString(), s.size());
}

void expectEmptyAndOwningNothing(const UNI::String& s) {
    EXPECT_EQ(0u, s.size());
    EXPECT_EQ(0u, s.capacity());
    ASSERT_NE(nullptr, s.cString());
    EXPECT_EQ(0u, s.cString()[0]);
    EXPECT_EQ(0u, wordOf(s));
}

TEST(UniString, IsOneMachineWord) {
    EXPECT_EQ(sizeof(void*), sizeof(UNI::String));
}

TEST(UniString, NothingToCopyGivesTheEmptyString) {
    const char32_t empty[] = {0};
    const char32_t zeroFirst[] = {0, 'b'};
    expectEmptyAndOwningNothing(UNI::String(nullptr, (size_t)-1));
    expectEmptyAndOwningNothing(UNI::String(empty, (size_t)-1));
    expectEmptyAndOwningNothing(UNI::String(zeroFirst, 2));
    expectEmptyAndOwningNothing(UNI::String(U"abc", 0));
    expectEmptyAndOwningNothing(UNI::String(nullptr, 5));
}

TEST(UniString, ATerminatedSourceIsCopiedUpToItsTerminator) {
    UNI::String s(U"abc", (size_t)-1);
    EXPECT_EQ(3u, s.size());
    EXPECT_EQ(3u, s.capacity());
    EXPECT_EQ(U"abc", std::u32string(s.cString()));
    EXPECT_EQ(0u, s.cString()[3]);
    EXPECT_EQ(1, blockOf(s)->mCount);
}

TEST(UniString, ASizedSourceKeepsEmbeddedZeros) {
    const char32_t withZero[] = {'a', 0, 'b'};
    UNI::String s(withZero, 3);
    EXPECT_EQ(3u, s.size());
    EXPECT_EQ(std::u32string(withZero, 3), text(s));
    EXPECT_EQ(0u, s.cString()[3]);
}

TEST(UniString, ClearReturnsToTheNullState) {
    UNI::String s(U"/tmp/tavisto", (size_t)-1);
    s.clear();
    expectEmptyAndOwningNothing(s);
    s.clear();
    expectEmptyAndOwningNothing(s);
}

TEST(UniString, AssignmentReplacesTheContents) {
    UNI::String s(U"a longer text", (size_t)-1);
    s = U"short";
    EXPECT_EQ(U"short", std::u32string(s.cString()));
    EXPECT_EQ(5u, s.size());
    EXPECT_GE(s.capacity(), 5u);
    s = U"now rather longer than before";
    EXPECT_EQ(U"now rather longer than before", std::u32string(s.cString()));
    s = static_cast<const char32_t*>(nullptr);
    expectEmptyAndOwningNothing(s);
}

TEST(UniString, CopiesShareOneBlockUntilOneOfThemIsWritten) {
    UNI::String first(U"shared", (size_t)-1);
    UNI::String second(first);
    EXPECT_EQ(wordOf(first), wordOf(second));
    EXPECT_EQ(2, blockOf(first)->mCount);

    unichar_t* p = second.data();
    EXPECT_NE(wordOf(first), wordOf(second));
    EXPECT_EQ(1, blockOf(first)->mCount);
    EXPECT_EQ(1, blockOf(second)->mCount);
    p[0] = 'S';
    EXPECT_EQ(U"shared", text(first));
    EXPECT_EQ(U"Shared", text(second));
    EXPECT_EQ(first.capacity(), second.capacity());
}

TEST(UniString, ReserveGivesAnUnsharedBlockThatKeepsTheText) {
    UNI::String first(U"abc", (size_t)-1);
    UNI::String second;
    second = first;
    EXPECT_EQ(2, blockOf(first)->mCount);
    second.reserve(100);
    EXPECT_EQ(100u, second.capacity());
    EXPECT_EQ(U"abc", text(second));
    EXPECT_EQ(1, blockOf(first)->mCount);
    first.reserve(2); // already large enough: nothing moves
    EXPECT_EQ(3u, first.capacity());
}

TEST(UniString, MovingLeavesTheSourceEmpty) {
    UNI::String source(U"moved", (size_t)-1);
    UNI::String target(static_cast<UNI::String&&>(source));
    expectEmptyAndOwningNothing(source);
    EXPECT_EQ(U"moved", text(target));
    EXPECT_EQ(1, blockOf(target)->mCount);
}

TEST(UniString, CopiesOnManyThreadsKeepTheCountExact) {
    UNI::String shared(U"/home/user/out", (size_t)-1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++) {
        threads.emplace_back([&shared] {
            for (int i = 0; i < 5000; i++) {
                UNI::String copy(shared);
                UNI::String other;
                other = copy;
                if (i % 100 == 0) {
                    other.data()[0] = 'X'; // a private block for this one
                }
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(1, blockOf(shared)->mCount);
    EXPECT_EQ(U"/home/user/out", text(shared));
}

int gAsserts = 0;
void countAssert(void*, void*) {
    gAsserts++;
}

TEST(UniString, WritingIntoAStringWithoutStorageIsReportedNotACrash) {
    TSK_ntfctn_ws_type ws{};
    TSK_ntfctn_start(&UTL_ntfctn, &ws, 0, countAssert, nullptr);
    gAsserts = 0;
    UNI::String s;
    unichar_t* p = s.data();
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(0u, p[0]);
    EXPECT_EQ(1, gAsserts);
    EXPECT_EQ(0u, s.size());
    EXPECT_EQ(0u, s.cString()[0]);
    s = U"then filled";
    EXPECT_EQ(U"then filled", text(s));
    TSK_ntfctn_stop(&UTL_ntfctn, &ws);
}

} // namespace
