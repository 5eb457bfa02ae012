/*
 * Implements a one-word UTF-32 string with copy-on-write sharing. The word is zero for the empty
 * string, an inline form whose first byte holds size*2+1, or a pointer to a heap block with an
 * atomic count, length, capacity and the elements plus terminator. Copies share the block and
 * raise its count. Writers reach the elements only through data() or reserve(), and both call
 * detach(), which gives the string a private block when the count is not 1. Text is loaded by
 * reserve(), then a copy through UNI_cnvrt_strn into data(), then setSize(), which checks against
 * the capacity reserve() set.
 */
#include "UNI_String.h"

#include <stdlib.h>
#include <string.h>

#include "UNI_pub.h"
#include "UTL_pub.h"

namespace UNI {

// With 8-byte pointers ElementsInPointer is 1, so this is 0: the single inline element is kept for
// the terminator.
const size_t String::MaxShortStringElements = String::ShortStringElements - 1;

// Backs cString() for the zero word; it is never written, because data() first turns a zero word
// into the inline form.
static const unichar_t uni_empty_string[1] = {0};

static_assert(sizeof(String::Short) == sizeof(void*), "the inline form fills the word");

size_t String::refBytes(size_t aCapacity) {
    // The header's own mString[1] holds the terminator, so capacity 3 gives
    // sizeof(StringCountedRef) + 12 bytes and room for indices 0 to 3.
    return sizeof(StringCountedRef) + aCapacity * sizeof(unichar_t);
}

String::StringCountedRef* String::allocateRef(size_t aCapacity) {
    return static_cast<StringCountedRef*>(malloc(refBytes(aCapacity)));
}

String::String(const uchar_t32* aString, size_t aSize) : mData() {
    // (size_t)-1 means the source is zero-terminated, so measuring and copying go through
    // operator=.
    if (aSize == (size_t)-1) {
        operator=(aString);
        return;
    }
    // A null pointer, a zero first element or a zero size leaves the zero word, which is the empty
    // string.
    if (aString == NULL || aString[0] == 0 || aSize == 0) {
        return;
    }
    reserve(aSize);
    const ptrdiff_t srcBytes = (ptrdiff_t)(aSize * sizeof(unichar_t));
    // The window is one element larger than the source, so the same-page copy puts the terminator
    // right after the aSize elements. For aSize 3 that is 12 source bytes, a 16-byte window and
    // the terminator at index 3. A failure is reported, and the size is still set.
    if (!UNI_cnvrt_strn(aString, srcBytes, UNI_CP_UTF32, UNI_CP_UTF32,
                        srcBytes + (ptrdiff_t)sizeof(unichar_t), data(), NULL)) {
        UTL_rpt_failed_assert_continue(__FILE__, __LINE__);
    }
    setSize(aSize);
}

String::String(const String& aOther) : mData(aOther.mData) {
    if (!isNull() && !isShort()) {
        // Only a heap copy shares a block, so only it raises the count; inline and zero words are
        // plain values.
        CPU_atomic_increment(&mData.mLong->mCount);
    }
}

String::String(String&& aOther) noexcept : mData(aOther.mData) {
    // Zeroing the source leaves it empty, so its destructor frees nothing and the count stays as
    // it was.
    aOther.mData.mWord = 0;
}

String::~String() {
    freeCountedRef();
}

String& String::operator=(const uchar_t32* aString) {
    if (aString == NULL || aString[0] == 0) {
        clear();
        return *this;
    }
    size_t bytes = 0;
    // This first pass only measures, and the byte count includes the terminator: "abc" gives 16
    // bytes, so len is 3.
    UNI_cnvrt_strn(aString, -1, UNI_CP_UTF32, UNI_CP_UTF32, 0, NULL, &bytes);
    const size_t len = bytes / sizeof(unichar_t) - 1;
    reserve(len);
    UNI_cnvrt_strn(aString, -1, UNI_CP_UTF32, UNI_CP_UTF32, (ptrdiff_t)bytes, data(), NULL);
    setSize(len);
    return *this;
}

String& String::operator=(const String& aOther) {
    if (this != &aOther) {
        // Copying before the move takes the new reference before the old one is dropped.
        String copy(aOther);
        *this = static_cast<String&&>(copy);
    }
    return *this;
}

String& String::operator=(String&& aOther) noexcept {
    if (this != &aOther) {
        // Drop this string's reference before taking over the other word.
        freeCountedRef();
        mData = aOther.mData;
        aOther.mData.mWord = 0;
    }
    return *this;
}

bool String::isShort() const {
    // Inline sizes are stored as size*2+1, so bit 0 set marks the inline form; the zero word has
    // it clear.
    return (mData.mShort.mSizeAndShortFlag & 1u) != 0;
}

const unichar_t* String::cString() const {
    if (isNull()) {
        return uni_empty_string;
    }
    if (isShort()) {
        return mData.mShort.mString;
    }
    return mData.mLong->mString;
}

unichar_t* String::data() {
    // Unsharing first means the caller's writes never reach a block that other copies read.
    detach();
    if (isNull()) {
        /* Nothing to write into: report it, and hand out the inline element
         * rather than memory nobody owns. */
        UTL_rpt_failed_assert(__FILE__, __LINE__);
        mData.mShort.mSizeAndShortFlag = 1;
        mData.mShort.mString[0] = 0;
    }
    if (isShort()) {
        return mData.mShort.mString;
    }
    return mData.mLong->mString;
}

size_t String::size() const {
    if (isNull()) {
        return 0;
    }
    if (isShort()) {
        return mData.mShort.mSizeAndShortFlag >> 1;
    }
    return mData.mLong->mStringLen;
}

size_t String::capacity() const {
    if (isNull() || isShort()) {
        return 0;
    }
    return mData.mLong->mCapacity;
}

void String::detach() {
    // Exchanging 1 for 1 leaves the count unchanged and only reads it atomically. A count of 1
    // means this string owns the block alone and may write in place.
    if (isNull() || isShort() ||
        CPU_atomic_compare_and_exchange_s32(&mData.mLong->mCount, 1, 1) == 1) {
        return;
    }
    StringCountedRef* shared = mData.mLong;
    // The copy keeps the same capacity and takes the terminator too. freeCountedRef() zeroes the
    // word, so the new pointer has to be stored after that call.
    StringCountedRef* own = allocateRef(shared->mCapacity);
    own->mStringLen = shared->mStringLen;
    own->mCapacity = shared->mCapacity;
    memcpy(own->mString, shared->mString, (shared->mStringLen + 1) * sizeof(unichar_t));
    own->mCount = 1;
    freeCountedRef();
    mData.mLong = own;
}

void String::reserve(size_t aNewCapacity) {
    detach();
    if (capacity() >= aNewCapacity) {
        return;
    }
    // The inline content moves, terminator included, into a new heap block with count 1.
    if (isShort()) {
        const size_t len = size();
        StringCountedRef* ref = allocateRef(aNewCapacity);
        ref->mCount = 1;
        ref->mStringLen = len;
        memcpy(ref->mString, cString(), (len + 1) * sizeof(unichar_t));
        mData.mLong = ref;
    } else if (!isNull()) {
        // After detach() this string is the block's only owner, so the block can be resized in
        // place.
        mData.mLong = static_cast<StringCountedRef*>(realloc(mData.mLong, refBytes(aNewCapacity)));
    } else {
        StringCountedRef* ref = allocateRef(aNewCapacity);
        ref->mCount = 1;
        ref->mStringLen = 0;
        ref->mString[0] = 0;
        mData.mLong = ref;
    }
    // Every branch above leaves a heap block, so the capacity is recorded once here.
    mData.mLong->mCapacity = aNewCapacity;
}

void String::setSize(size_t aSize) {
    // setSize never grows storage. It must follow a reserve() of at least aSize; otherwise the
    // call is reported and ignored.
    if (capacity() < aSize) {
        UTL_rpt_failed_assert(__FILE__, __LINE__);
        return;
    }
    if (isShort()) {
        mData.mShort.mSizeAndShortFlag = (uint8)(aSize * 2 + 1);
    } else if (!isNull()) {
        mData.mLong->mStringLen = aSize;
    } else {
        UTL_rpt_failed_assert(__FILE__, __LINE__);
    }
}

void String::clear() {
    if (isShort()) {
        mData.mShort.mSizeAndShortFlag = 1;
        mData.mShort.mString[0] = 0;
        return;
    }
    // For a heap or zero word, drop the reference; the word is left at zero.
    freeCountedRef();
}

void String::freeCountedRef() {
    if (isNull() || isShort()) {
        return;
    }
    // Only the last owner frees the block. This string becomes empty either way.
    if (CPU_atomic_decrement(&mData.mLong->mCount) == 0) {
        free(mData.mLong);
    }
    mData.mWord = 0;
}

} // namespace UNI
