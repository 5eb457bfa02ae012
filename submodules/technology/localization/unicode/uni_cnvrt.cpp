/*
 * uni_cnvrt.cpp - the conversion entry point, the UTF-32 copy and the
 * UTF-32 to UTF-8 encoder.
 */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "UNI_pub.h"
#include "UTL_pub.h"

// The UTF-8 encoder puts this in place of each value it refuses.
#define UNI_REPLACEMENT_CHAR 0xFFFDu
#define UNI_MAX_CODE_POINT   0x10FFFFu

/* The platform's code-page table, in its stored order. */
static const cpage_t16 uni_cpage_table[] = {437,  874,  932,  936,  949,  950,   1250, 1251, 1253,
                                            1254, 1255, 1256, 1257, 1258, 65000, 0,    1252};

// The Unicode pages 65000 to 65003 pass by range; any other page must appear in uni_cpage_table.
boolean UNI_is_valid_cpage(cpage_t16 cp) {
    if (cp >= UNI_CP_UTF7 && cp <= UNI_CP_UTF32) {
        return 1;
    }
    for (size_t i = 0; i < sizeof(uni_cpage_table) / sizeof(uni_cpage_table[0]); i++) {
        if (uni_cpage_table[i] == cp) {
            return 1;
        }
    }
    return 0;
}

size_t UNI_strlen_utf32(const unichar_t* str) {
    size_t n = 0;
    // The scan has no bound, so str must end with a zero element.
    while (str[n] != 0) {
        n++;
    }
    return n;
}

unichar_t* UNI_strcpy_utf32(unichar_t* out_str, const unichar_t* in_str) {
    size_t i = 0;
    // The do-while copies the terminator as well, so out_str needs room for strlen + 1 elements.
    do {
        out_str[i] = in_str[i];
    } while (in_str[i++] != 0);
    return out_str;
}

static size_t uni_strlen_utf16(const uint16* str) {
    size_t n = 0;
    while (str[n] != 0) {
        n++;
    }
    return n;
}

/* Bytes per code unit of a code page. */
static size_t uni_unit_size(cpage_t16 cp) {
    // UTF-8, UTF-7 and the 8-bit pages all use one-byte units.
    switch (cp) {
        case UNI_CP_UTF16:
            return 2;
        case UNI_CP_UTF32:
            return 4;
        default:
            return 1;
    }
}

static bool uni_is_unicode_form(cpage_t16 cp) {
    // UTF-7 is left out, so same-page copies treat it like an 8-bit page.
    return cp == UNI_CP_UTF8 || cp == UNI_CP_UTF16 || cp == UNI_CP_UTF32;
}

/* Length of a UTF-8 sequence from its lead byte (1 for a stray byte). */
static size_t uni_utf8_seq_len(uint8 lead) {
    // Continuation bytes 0x80 to 0xBF fall through to 1, so a stray byte is stepped over as one
    // unit.
    if (lead >= 0xF0) {
        return 4;
    }
    if (lead >= 0xE0) {
        return 3;
    }
    if (lead >= 0xC0) {
        return 2;
    }
    return 1;
}

/* Same code page on both sides: a bounded copy that keeps a terminator. */
static boolean uni_copy_same(const void* src, ptrdiff_t src_bytes, cpage_t16 cp,
                             ptrdiff_t dest_bytes, void* dest, size_t* cnv_bytes) {
    const size_t unit = uni_unit_size(cp);
    // src_len is in bytes and counts a terminator only for a zero-terminated source: UTF-16 "ab"
    // gives 2*2+2 = 6.
    const bool terminated_src = src_bytes < 0;
    size_t src_len;
    if (!terminated_src) {
        src_len = (size_t)src_bytes;
    } else if (cp == UNI_CP_UTF16) {
        src_len = uni_strlen_utf16((const uint16*)src) * 2 + 2;
    } else if (cp == UNI_CP_UTF32) {
        src_len = (UNI_strlen_utf32((const unichar_t*)src) + 1) * 4;
    } else {
        src_len = strlen((const char*)src) + 1;
    }

    // With no destination, this only measures: it reports the bytes a full copy needs and
    // succeeds.
    if (dest == NULL) {
        if (cnv_bytes != NULL) {
            *cnv_bytes = src_len;
        }
        return 1;
    }

    // A window of zero or fewer bytes counts as 0.
    const size_t dest_len = dest_bytes > 0 ? (size_t)dest_bytes : 0;
    size_t copied = src_len < dest_len ? src_len : dest_len;
    boolean ok = 1;
    size_t used = copied;

    // Take UTF-8 "a" followed by a 3-byte character, zero-terminated (src_len 5), into 4 bytes.
    // keep reaches 1, the 3-byte character would need bytes 1 to 3 but only byte 3 is free of the
    // terminator, so only "a" is copied and bytes 1 to 3 are zeroed.
    if (cp == UNI_CP_UTF8 && copied == dest_len && dest_len > 0) {
        /* Filling the whole window: keep whole characters only, so that the
         * terminator does not cut one in half. */
        const uint8* s = (const uint8*)src;
        size_t keep = 0;
        while (keep < dest_len - 1) {
            size_t len = uni_utf8_seq_len(s[keep]);
            if (keep + len > dest_len - 1 || keep + len > src_len) {
                break;
            }
            keep += len;
        }
        memcpy(dest, src, keep);
        memset((uint8*)dest + keep, 0, dest_len - keep);
    } else if (copied > 0) {
        memcpy(dest, src, copied);
    }

    // The terminator goes after the copied units; a zero-terminated source already counted its
    // own, so idx steps back one. UTF-32 "abc" terminated into 16 bytes: copied 16, idx 4 becomes
    // 3, zero at element 3, used 16. A sized 12-byte source into 12 bytes gives idx 3 with no room
    // left (12/4 = 3), so ok is 0. 8-bit pages instead overwrite the last copied byte.
    if (uni_is_unicode_form(cp)) {
        size_t idx = copied / unit;
        if (terminated_src && idx > 0) {
            idx--;
        }
        if (idx >= dest_len / unit) {
            ok = 0;
        } else {
            memset((uint8*)dest + idx * unit, 0, unit);
            used = (idx + 1) * unit;
        }
    } else if (copied > 0) {
        ((uint8*)dest)[copied - 1] = 0;
    } else {
        // With nothing copied, an 8-bit window has no byte left for a terminator.
        ok = 0;
    }

    if (cnv_bytes != NULL) {
        *cnv_bytes = used;
    }
    return ok;
}

/* UTF-32 to UTF-8 over at most max_elems source elements. */
static boolean uni_utf32_to_utf8_n(const unichar_t* src, size_t max_elems, ptrdiff_t dest_bytes,
                                   char* dest, size_t* cnv_bytes) {
    boolean ok = 1;
    size_t produced = 0;
    // keep is the room for text once one byte is set aside for the terminator; it is 0 when there
    // is no window.
    const size_t keep = (dest != NULL && dest_bytes > 0) ? (size_t)dest_bytes - 1 : 0;
    uint8* out = (uint8*)dest;

    // The loop stops at max_elems or at the first zero element, whichever comes first.
    for (size_t i = 0; i < max_elems && src[i] != 0; i++) {
        uint32 cp = (uint32)src[i];
        // These values are replaced and make the result false, but encoding goes on.
        if (cp == 0xFFFEu || cp == 0xFFFFu || cp > UNI_MAX_CODE_POINT) {
            cp = UNI_REPLACEMENT_CHAR;
            ok = 0;
        }
        uint8 buf[4];
        size_t len;
        // For example, U+00E9 becomes 0xC3 0xA9 and U+20AC becomes 0xE2 0x82 0xAC.
        if (cp < 0x80u) {
            buf[0] = (uint8)cp;
            len = 1;
        } else if (cp < 0x800u) {
            buf[0] = (uint8)(0xC0u | (cp >> 6));
            buf[1] = (uint8)(0x80u | (cp & 0x3Fu));
            len = 2;
        } else if (cp <= 0xFFFFu) {
            buf[0] = (uint8)(0xE0u | (cp >> 12));
            buf[1] = (uint8)(0x80u | ((cp >> 6) & 0x3Fu));
            buf[2] = (uint8)(0x80u | (cp & 0x3Fu));
            len = 3;
        } else {
            buf[0] = (uint8)(0xF0u | (cp >> 18));
            buf[1] = (uint8)(0x80u | ((cp >> 12) & 0x3Fu));
            buf[2] = (uint8)(0x80u | ((cp >> 6) & 0x3Fu));
            buf[3] = (uint8)(0x80u | (cp & 0x3Fu));
            len = 4;
        }
        if (dest != NULL) {
            // The check uses the whole character's length, so truncation never splits a character,
            // and ok is left as it was.
            if (produced + len > keep) {
                break; /* truncated at a character boundary, not a failure */
            }
            memcpy(out + produced, buf, len);
        }
        // This is counted even without a destination, so a null dest measures the full length.
        produced += len;
    }

    if (dest != NULL && dest_bytes > 0) {
        // produced never exceeds keep, so the terminator lands inside the window.
        out[produced] = 0;
    }
    // One is added for the terminator: "aé" measures 1 + 2 + 1 = 4. After truncation this is the
    // count of bytes actually written.
    if (cnv_bytes != NULL) {
        *cnv_bytes = produced + 1;
    }
    return ok;
}

boolean UNI_str_utf32_to_utf8(const unichar_t* src, ptrdiff_t dest_bytes, char* dest,
                              size_t* cnv_bytes) {
    // SIZE_MAX leaves the terminator as the only stop.
    return uni_utf32_to_utf8_n(src, SIZE_MAX, dest_bytes, dest, cnv_bytes);
}

boolean UNI_cnvrt_strn(const void* src, ptrdiff_t src_bytes, cpage_t16 cpage_src,
                       cpage_t16 cpage_dest, ptrdiff_t dest_bytes, void* dest, size_t* cnv_bytes) {
    if (!UNI_is_valid_cpage(cpage_src) || !UNI_is_valid_cpage(cpage_dest)) {
        // An invalid page is reported, but the conversion still goes on.
        UTL_rpt_failed_assert(__FILE__, __LINE__);
    }

    if (cpage_src == cpage_dest) {
        // The same-page case is handled here, before dest_bytes is checked, so a destination with
        // no room fails inside the copy rather than measuring.
        return uni_copy_same(src, src_bytes, cpage_src, dest_bytes, dest, cnv_bytes);
    }

    if (dest_bytes <= 0) {
        // Different pages with no room only measure.
        dest = NULL;
    }
    // Only UTF-32 to UTF-8 converts. Every other pair clears at most the first 4 bytes of dest,
    // reports 0 bytes and returns 0.
    if (cpage_src != UNI_CP_UTF32 || cpage_dest != UNI_CP_UTF8) {
        /* No other pair is needed on this platform. */
        if (dest != NULL) {
            memset(dest, 0, (size_t)dest_bytes < 4 ? (size_t)dest_bytes : 4);
        }
        if (cnv_bytes != NULL) {
            *cnv_bytes = 0;
        }
        return 0;
    }

    // A sized source is cut to whole elements: 10 bytes give 2.
    const size_t max_elems = src_bytes < 0 ? SIZE_MAX : (size_t)src_bytes / sizeof(unichar_t);
    char* out = (char*)dest;
    char* tmp = NULL;
    if (dest != NULL && dest == src) {
        /* Converting in place would overwrite what is still to be read. */
        tmp = (char*)malloc((size_t)dest_bytes);
        if (tmp == NULL) {
            return 0;
        }
        out = tmp;
    }
    boolean ok = uni_utf32_to_utf8_n((const unichar_t*)src, max_elems, dest_bytes, out, cnv_bytes);
    if (tmp != NULL) {
        memcpy(dest, tmp, (size_t)dest_bytes);
        free(tmp);
    }
    return ok;
}

boolean UNI_cnvrt_str(const void* src, cpage_t16 cpage_src, cpage_t16 cpage_dest,
                      ptrdiff_t dest_bytes, void* dest, size_t* cnv_bytes) {
    // The source is taken as zero-terminated.
    return UNI_cnvrt_strn(src, -1, cpage_src, cpage_dest, dest_bytes, dest, cnv_bytes);
}

boolean UNI_cnvrt_to_sys(const void* src, cpage_t16 cpage, ptrdiff_t dest_bytes, unichar_t* dest,
                         size_t* cnv_bytes) {
    // With UTF-32 as the target, only a UTF-32 source succeeds, as a copy; any other page takes
    // the unsupported-pair path.
    return UNI_cnvrt_str(src, cpage, UNI_CP_SYS, dest_bytes, dest, cnv_bytes);
}

boolean UNI_cnvrt_from_sys(const unichar_t* src, cpage_t16 cpage, ptrdiff_t dest_bytes, void* dest,
                           size_t* cnv_bytes) {
    // This succeeds only for a UTF-32 target, as a copy, or a UTF-8 target; other pages fail.
    return UNI_cnvrt_str(src, UNI_CP_SYS, cpage, dest_bytes, dest, cnv_bytes);
}
