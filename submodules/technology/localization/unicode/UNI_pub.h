/*
 * UNI_pub.h - text encoding conversion.
 *
 * One entry point, UNI_cnvrt_strn, converts between code pages. Sizes are
 * in bytes and include the terminator; a source size of -1 means the source
 * is zero-terminated. The platform's own encoding is UTF-32 (65003).
 */
#ifndef UNI_PUB_H
#define UNI_PUB_H

#include <stddef.h>

#include "KRV_pub_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint16 cpage_t16;

#define UNI_CP_UTF7  ((cpage_t16)65000)
#define UNI_CP_UTF8  ((cpage_t16)65001)
#define UNI_CP_UTF16 ((cpage_t16)65002)
#define UNI_CP_UTF32 ((cpage_t16)65003)
#define UNI_CP_SYS   UNI_CP_UTF32

/*
 * Converts src (src_bytes long, or zero-terminated for -1) from cpage_src to
 * cpage_dest into dest (dest_bytes long). With a null dest, or dest_bytes <= 0
 * between different code pages, it only measures. *cnv_bytes, when given,
 * receives the bytes the result needs or used, terminator included.
 * Returns true when the whole text was converted with its terminator.
 */
boolean UNI_cnvrt_strn(const void* src, ptrdiff_t src_bytes, cpage_t16 cpage_src,
                       cpage_t16 cpage_dest, ptrdiff_t dest_bytes, void* dest, size_t* cnv_bytes);
boolean UNI_cnvrt_str(const void* src, cpage_t16 cpage_src, cpage_t16 cpage_dest,
                      ptrdiff_t dest_bytes, void* dest, size_t* cnv_bytes);
boolean UNI_cnvrt_to_sys(const void* src, cpage_t16 cpage, ptrdiff_t dest_bytes, unichar_t* dest,
                         size_t* cnv_bytes);
boolean UNI_cnvrt_from_sys(const unichar_t* src, cpage_t16 cpage, ptrdiff_t dest_bytes, void* dest,
                           size_t* cnv_bytes);

boolean UNI_is_valid_cpage(cpage_t16 cp);

/* UTF-32 to UTF-8. Values above U+10FFFF and U+FFFE/U+FFFF become U+FFFD and
 * make the result false. A destination that is too small gets the whole
 * characters that fit and a terminator. */
boolean UNI_str_utf32_to_utf8(const unichar_t* src, ptrdiff_t dest_bytes, char* dest,
                              size_t* cnv_bytes);

size_t UNI_strlen_utf32(const unichar_t* str);
unichar_t* UNI_strcpy_utf32(unichar_t* out_str, const unichar_t* in_str);

#ifdef __cplusplus
}
#endif

#endif /* UNI_PUB_H */
