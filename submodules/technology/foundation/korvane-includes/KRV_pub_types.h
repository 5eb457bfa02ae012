/*
 * KRV_pub_types.h - the platform's fixed-width types.
 *
 * Every platform module speaks in these names so that the same sources build
 * for the watch and for the desktop. Widths are fixed; `boolean` is one byte
 * holding 0 or 1, and `unichar_t` is one UTF-32 code unit.
 */
#ifndef KRV_PUB_TYPES_H
#define KRV_PUB_TYPES_H

#include <stddef.h>
#include <stdint.h>

typedef uint8_t uint8;
typedef uint16_t uint16;
typedef uint32_t uint32;
typedef uint64_t uint64;
typedef int8_t sint8;
typedef int16_t sint16;
typedef int32_t sint32;
typedef int64_t sint64;
typedef uint8_t boolean;
typedef int sint;

typedef char32_t uchar_t32;
typedef uchar_t32 unichar_t;

static_assert(sizeof(boolean) == 1, "boolean is one byte");
static_assert(sizeof(unichar_t) == 4, "unichar_t is one UTF-32 code unit");

#endif /* KRV_PUB_TYPES_H */
