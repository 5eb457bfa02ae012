/*
 * UNI_String.h - the platform's UTF-32 string.
 *
 * One machine word: zero for the empty string, a tagged inline form, or a
 * pointer to a heap block shared between copies and counted atomically.
 * A shared block is never written: the writer first takes a copy of its own.
 */
#ifndef UNI_STRING_H
#define UNI_STRING_H

#include <stddef.h>
#include <stdint.h>

#include "CPU_pub_atomic.h"
#include "KRV_pub_types.h"

namespace UNI {

class String {
public:
    /* The heap form: count, length, capacity, then the elements and their
     * terminator. Allocated with room for mCapacity elements past mString[0]. */
    struct StringCountedRef {
        CPU_atomic_sint32_type mCount;
        size_t mStringLen;
        size_t mCapacity;
        unichar_t mString[1];
    };

    /* The inline form overlays the word: a flag-and-size byte, then the
     * elements at the next 32-bit boundary. */
    static const size_t RemainingBytesInPointer = sizeof(void*) - 1;
    static const size_t ElementsInPointer = (sizeof(void*) - sizeof(uint32)) / sizeof(unichar_t);
    static const size_t ShortStringElements = ElementsInPointer;
    /* The one inline element is the terminator's, so an inline string is
     * always empty. */
    static const size_t MaxShortStringElements;

    struct Short {
        uint8 mSizeAndShortFlag;
        uint8 mPadding[sizeof(uint32) - 1];
        unichar_t mString[ShortStringElements];
    };

    union InternalData {
        StringCountedRef* mLong;
        Short mShort;
        uintptr_t mWord;
    };

    /* aSize == (size_t)-1: up to the terminator. Otherwise exactly aSize
     * elements, embedded zeros included, unless the first element is zero. */
    String(const uchar_t32* aString, size_t aSize);
    String() : mData() {}
    String(const String& aOther);
    String(String&& aOther) noexcept;
    ~String();

    String& operator=(const uchar_t32* aString);
    String& operator=(const String& aOther);
    String& operator=(String&& aOther) noexcept;

    /* Never null; the empty string gives a pointer to a zero element. */
    const unichar_t* cString() const;
    /* A writable pointer to this string's own elements. */
    unichar_t* data();
    size_t size() const;
    size_t capacity() const;
    /* Room for aNewCapacity elements and a terminator in an unshared block. */
    void reserve(size_t aNewCapacity);
    void clear();

private:
    void detach();
    bool isShort() const;
    bool isNull() const { return mData.mWord == 0; }
    void setSize(size_t aSize);
    void freeCountedRef();

    static StringCountedRef* allocateRef(size_t aCapacity);
    static size_t refBytes(size_t aCapacity);

    InternalData mData;
};

static_assert(sizeof(String) == sizeof(void*), "a String is one machine word");

} // namespace UNI

#endif /* UNI_STRING_H */
