// The conversion entry point: UTF-32 copies, UTF-32 to UTF-8, code pages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UNI_pub.h"
#include "UTL_pub.h"

namespace {

// Guard value written into every element past the destination's size, so any element that no
// longer holds it shows a write out of bounds.
const uint32 kGuard = 0xEEEEEEEEu;

// A UTF-32 destination of `elems` elements followed by guard elements that
// nothing may touch.
struct Utf32Dest {
    // Four guard elements follow the usable ones: for elems 3 the vector holds 7 elements, and
    // indices 3 to 6 must stay kGuard.
    explicit Utf32Dest(size_t elems) : mElems(elems), mBuf(elems + 4, kGuard) {}
    void* ptr() { return mBuf.data(); }
    // The size handed to the converter counts only the usable elements at four bytes each, so 3
    // elements give 12 bytes and the guards lie outside what the converter is told it may use.
    ptrdiff_t bytes() const { return (ptrdiff_t)(mElems * 4); }
    uint32 operator[](size_t i) const { return mBuf[i]; }
    // Checks only the guard region from mElems to the end; the usable elements are checked by each
    // test against its expected contents.
    bool guardsIntact() const {
        for (size_t i = mElems; i < mBuf.size(); i++) {
            if (mBuf[i] != kGuard) {
                return false;
            }
        }
        return true;
    }
    size_t mElems;
    std::vector<uint32> mBuf;
};

// Shared zero-terminated UTF-32 source: three characters plus the terminator, 16 bytes in all.
const unichar_t kAbc[] = {'a', 'b', 'c', 0};

TEST(Utf32Copy, MeasuringAZeroTerminatedSourceCountsItsTerminator) {
    size_t cnv = 0;
    // A source size of -1 reads up to the terminator, and a null destination of size 0 only
    // measures: (3 characters + 1 terminator) × 4 bytes = 16.
    EXPECT_TRUE(UNI_cnvrt_strn(kAbc, -1, UNI_CP_UTF32, UNI_CP_UTF32, 0, nullptr, &cnv));
    EXPECT_EQ(16u, cnv);
    const unichar_t empty[] = {0};
    // Even an empty string reports its terminator, one element of 4 bytes.
    EXPECT_TRUE(UNI_cnvrt_str(empty, UNI_CP_UTF32, UNI_CP_UTF32, 0, nullptr, &cnv));
    EXPECT_EQ(4u, cnv);
}

// One row of the copy table: source size in bytes (-1 means up to the terminator), destination
// size in elements, expected result and the expected leading elements of the destination.
struct CopyCase {
    const char* what;
    ptrdiff_t srcBytes;
    size_t destElems;
    bool ok;
    std::vector<uint32> expected; // the destination's elements afterwards
};

TEST(Utf32Copy, TheDestinationAlwaysKeepsRoomForItsTerminatorOrTheCopyFails) {
    const uint32 g = kGuard;
    // A zero-terminated source that does not fit is cut and still succeeds, while a 12-byte sized
    // source into 12 bytes fails with all three characters written and no terminator. With 8
    // source bytes into 16, element 3 still holds the guard, so only 'a', 'b' and the terminator
    // are written.
    const CopyCase cases[] = {
        {"terminated into 16 bytes", -1, 4, true, {'a', 'b', 'c', 0}},
        {"terminated into 12 bytes is cut", -1, 3, true, {'a', 'b', 0}},
        {"terminated into 4 bytes", -1, 1, true, {0}},
        {"sized 12 into 12: no room for the terminator", 12, 3, false, {'a', 'b', 'c'}},
        {"sized 12 into 16", 12, 4, true, {'a', 'b', 'c', 0}},
        {"sized 8 into 16", 8, 4, true, {'a', 'b', 0, g}},
        {"terminated into nothing", -1, 0, false, {}},
    };
    for (const auto& c : cases) {
        Utf32Dest dest(c.destElems);
        size_t cnv = 0;
        EXPECT_EQ(c.ok, (bool)UNI_cnvrt_strn(kAbc, c.srcBytes, UNI_CP_UTF32, UNI_CP_UTF32,
                                             dest.bytes(), dest.ptr(), &cnv))
            << c.what;
        // Only the listed elements are compared; the empty list of the last case checks nothing
        // here and leaves the guard check to show that nothing was written.
        for (size_t i = 0; i < c.expected.size(); i++) {
            EXPECT_EQ(c.expected[i], dest[i]) << c.what << " element " << i;
        }
        EXPECT_TRUE(dest.guardsIntact()) << c.what;
    }
}

// Appends a terminator to text, converts it from UTF-32 to UTF-8 into destBytes bytes, and returns
// the output up to its first zero byte; ok and cnv receive the call's result and count.
std::string utf8(const std::vector<unichar_t>& text, ptrdiff_t destBytes, bool* ok, size_t* cnv) {
    std::vector<unichar_t> src(text);
    src.push_back(0);
    // Eight extra bytes of 0x7F follow the destination window, and the loop below requires all of
    // them to be unchanged.
    std::vector<char> dest((size_t)destBytes + 8, '\x7F');
    *ok = UNI_cnvrt_str(src.data(), UNI_CP_UTF32, UNI_CP_UTF8, destBytes, dest.data(), cnv);
    for (size_t i = (size_t)destBytes; i < dest.size(); i++) {
        EXPECT_EQ('\x7F', dest[i]) << "written past the destination";
    }
    return std::string(dest.data());
}

// One conversion case: code points without a terminator, the exact UTF-8 bytes expected, and the
// expected result.
struct Utf8Case {
    std::vector<unichar_t> text;
    const char* expected;
    bool ok;
};

TEST(Utf32ToUtf8, EncodesEveryRangeAndReplacesWhatIsNotACharacter) {
    // Each encoded length from one to four bytes is covered, including the 0x7FF/0x800 boundary
    // and 0x10FFFF. 0xD800 is encoded as is and succeeds, while 0xFFFF, 0xFFFE and 0x110000 become
    // the three bytes of U+FFFD and make the call return false, with the characters around them
    // still converted.
    const Utf8Case cases[] = {
        {{'a', 'b', 'c'}, "abc", true},
        {{0xE9}, "\xC3\xA9", true},
        {{0x7FF, 0x800}, "\xDF\xBF\xE0\xA0\x80", true},
        {{0x20AC}, "\xE2\x82\xAC", true},
        {{0xFFFD}, "\xEF\xBF\xBD", true},
        {{0x1F600}, "\xF0\x9F\x98\x80", true},
        {{0x10FFFF}, "\xF4\x8F\xBF\xBF", true},
        {{0xD800}, "\xED\xA0\x80", true},
        {{0xFFFF}, "\xEF\xBF\xBD", false},
        {{0xFFFE}, "\xEF\xBF\xBD", false},
        {{'a', 0x110000, 'b'},
         "a\xEF\xBF\xBD"
         "b",
         false},
    };
    for (const auto& c : cases) {
        bool ok = false;
        size_t cnv = 0;
        std::string out = utf8(c.text, 64, &ok, &cnv);
        EXPECT_EQ(c.expected, out);
        EXPECT_EQ(c.ok, ok) << c.expected;
        // The count includes the terminator: "a", three replacement bytes and "b" make 5 bytes, so
        // cnv is 6.
        EXPECT_EQ(strlen(c.expected) + 1, cnv) << c.expected;
    }
}

TEST(Utf32ToUtf8, ATooSmallDestinationGetsWholeCharactersAndATerminator) {
    bool ok = false;
    size_t cnv = 0;
    // With 3 bytes, the first e-acute takes 2 and the second would leave no room for the
    // terminator, so one character is kept, the result is true and cnv is 2 + 1 = 3.
    EXPECT_EQ("\xC3\xA9", utf8({0xE9, 0xE9}, 3, &ok, &cnv));
    EXPECT_TRUE(ok);
    EXPECT_EQ(3u, cnv);
    // With 4 bytes, 'a' takes 1 and the four-byte character does not fit beside the terminator, so
    // only "a" remains; a single byte holds only the terminator.
    EXPECT_EQ("a", utf8({'a', 0x1F600}, 4, &ok, &cnv));
    EXPECT_EQ("", utf8({0x20AC}, 1, &ok, &cnv));
}

TEST(Utf32ToUtf8, MeasuringWritesNothing) {
    size_t cnv = 0;
    const unichar_t text[] = {'a', 0xE9, 0x1F600, 0};
    // A null destination of size 0 measures: 1 + 2 + 4 bytes for the three characters plus 1 for
    // the terminator.
    EXPECT_TRUE(UNI_str_utf32_to_utf8(text, 0, nullptr, &cnv));
    EXPECT_EQ(1u + 2 + 4 + 1, cnv);

    char untouched[4] = {'k', 'k', 'k', 'k'};
    // A size of 0 measures even when a destination pointer is given, and the buffer is left
    // untouched.
    EXPECT_TRUE(UNI_cnvrt_str(text, UNI_CP_UTF32, UNI_CP_UTF8, 0, untouched, &cnv));
    EXPECT_EQ(8u, cnv);
    EXPECT_EQ('k', untouched[0]);
}

TEST(Utf32ToUtf8, ASizedSourceStopsAtItsSize) {
    size_t cnv = 0;
    char dest[16];
    // 8 source bytes are two UTF-32 elements, so only "ab" is converted, then terminated, giving a
    // count of 3.
    EXPECT_TRUE(UNI_cnvrt_strn(kAbc, 8, UNI_CP_UTF32, UNI_CP_UTF8, sizeof(dest), dest, &cnv));
    EXPECT_STREQ("ab", dest);
    EXPECT_EQ(3u, cnv);
}

TEST(Utf32ToUtf8, ConvertingInPlaceReadsTheSourceBeforeOverwritingIt) {
    // The 32-byte buffer is both source and destination; the UTF-32 text becomes 4 + 2 UTF-8 bytes
    // plus a terminator, so cnv is 7.
    unichar_t buf[8] = {'p', 'a', 't', 'h', 0xE9, 0};
    size_t cnv = 0;
    EXPECT_TRUE(UNI_cnvrt_from_sys(buf, UNI_CP_UTF8, sizeof(buf), buf, &cnv));
    EXPECT_STREQ("path\xC3\xA9", reinterpret_cast<const char*>(buf));
    EXPECT_EQ(7u, cnv);
}

TEST(SameCodePage, Utf8CopiesNeverSplitACharacter) {
    const char text[] = "a\xC3\xA9z"; // a, e-acute, z
    char dest[8];
    memset(dest, 'x', sizeof(dest));
    // 3 bytes: "a" and the two bytes of e-acute would fill the window, which
    // leaves no room for the terminator, so only "a" stays.
    EXPECT_TRUE(UNI_cnvrt_str(text, UNI_CP_UTF8, UNI_CP_UTF8, 3, dest, nullptr));
    // Within the 3-byte window both bytes after 'a' are zero, and byte 3, outside it, keeps its
    // 'x'.
    EXPECT_EQ(std::string("a\0\0", 3), std::string(dest, 3));
    EXPECT_EQ('x', dest[3]);

    // Four bytes hold 'a', both bytes of e-acute and the terminator.
    EXPECT_TRUE(UNI_cnvrt_str(text, UNI_CP_UTF8, UNI_CP_UTF8, 4, dest, nullptr));
    EXPECT_STREQ("a\xC3\xA9", dest);
    EXPECT_TRUE(UNI_cnvrt_str(text, UNI_CP_UTF8, UNI_CP_UTF8, 8, dest, nullptr));
    EXPECT_STREQ(text, dest);
}

TEST(SameCodePage, OtherUnitsMeasureAndCopyByTheirOwnWidth) {
    const char16_t u16[] = u"hey";
    size_t cnv = 0;
    // UTF-16 is measured in two-byte units: 3 units plus the terminator are 8 bytes.
    EXPECT_TRUE(UNI_cnvrt_str(u16, UNI_CP_UTF16, UNI_CP_UTF16, 0, nullptr, &cnv));
    EXPECT_EQ(8u, cnv);
    char16_t d16[3];
    // d16 is 6 bytes, three units, so two characters and the terminator fit.
    EXPECT_TRUE(UNI_cnvrt_str(u16, UNI_CP_UTF16, UNI_CP_UTF16, sizeof(d16), d16, nullptr));
    EXPECT_EQ(std::u16string(u"he"), std::u16string(d16));

    char d8[3];
    // Code page 1252 into 1252 is copied byte by byte; 3 bytes hold "he" and the terminator.
    EXPECT_TRUE(UNI_cnvrt_str("hello", 1252, 1252, sizeof(d8), d8, &cnv));
    EXPECT_STREQ("he", d8);
}

TEST(CodePages, TheTableAndTheUnicodeFormsAreValid) {
    for (cpage_t16 cp : {437,  874,  932,  936,  949,  950, 1250,  1251,  1252,  1253,
                         1254, 1255, 1256, 1257, 1258, 0,   65000, 65001, 65002, 65003}) {
        EXPECT_TRUE(UNI_is_valid_cpage(cp)) << cp;
    }
    // The rejected values include the neighbours just outside the accepted runs: 1249 and 1259
    // around 1250 to 1258, and 64999 and 65004 around 65000 to 65003.
    for (cpage_t16 cp : {1, 850, 1200, 1249, 1259, 64999, 65004, 65535}) {
        EXPECT_FALSE(UNI_is_valid_cpage(cp)) << cp;
    }
}

// Number of reports delivered to countAssert; reset after the hook is started so that only reports
// from this test are counted.
int gAsserts = 0;
void countAssert(void*, void*) {
    gAsserts++;
}

TEST(CodePages, AnInvalidCodePageIsReportedAndTheConversionGoesOn) {
    TSK_ntfctn_ws_type ws{};
    // Routes notifications on UTL_ntfctn to countAssert for the rest of the test; the matching
    // stop at the end removes the hook.
    TSK_ntfctn_start(&UTL_ntfctn, &ws, 0, countAssert, nullptr);
    gAsserts = 0;
    char dest[8];
    // 850 is rejected by UNI_is_valid_cpage, yet a same-page copy still succeeds, with exactly one
    // report raised.
    EXPECT_TRUE(UNI_cnvrt_str("abc", 850, 850, sizeof(dest), dest, nullptr));
    EXPECT_STREQ("abc", dest);
    EXPECT_EQ(1, gAsserts);
    // A pair this platform does not convert fails cleanly.
    EXPECT_FALSE(UNI_cnvrt_str("abc", UNI_CP_UTF8, UNI_CP_UTF32, sizeof(dest), dest, nullptr));
    // On failure the destination's first byte is zero.
    EXPECT_EQ(0, dest[0]);
    TSK_ntfctn_stop(&UTL_ntfctn, &ws);
}

TEST(Utf32Helpers, StrlenAndStrcpy) {
    EXPECT_EQ(3u, UNI_strlen_utf32(kAbc));
    const unichar_t empty[] = {0};
    EXPECT_EQ(0u, UNI_strlen_utf32(empty));
    // Prefilled with 9 so that element 4 shows the copy wrote only three characters and the
    // terminator.
    unichar_t out[5] = {9, 9, 9, 9, 9};
    // UNI_strcpy_utf32 returns its destination pointer.
    EXPECT_EQ(out, UNI_strcpy_utf32(out, kAbc));
    EXPECT_EQ(std::u32string(U"abc"), std::u32string(out));
    EXPECT_EQ(9u, out[4]);
}

} // namespace
