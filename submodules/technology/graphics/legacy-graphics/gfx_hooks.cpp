/*
 * gfx_hooks.cpp - the graphics module's power hooks and transparent-colour
 * lookup.
 *
 * The font engine keeps two caches: the raster cache (one slot for a shared
 * font file handle) and the glyph-information cache (least recently used,
 * 128 entries). Power-up empties the first, power-down both. Each cache and
 * its lock come to life on first use and last until the process ends, so
 * that a hook never depends on the order static objects are built in.
 */
#include "GFX_pub.h"

#include "tsk_Mutex.h"
#include "UFS_pub.h"

namespace {

struct RasterCache {
    tsk::Mutex mutex;
    UFS_file_hndl_type fontFile = UFS_RESULT_INV_HNDL;
};

// Nothing renders text in this program, so the cache only ever holds its
// count of entries (at most 128).
struct GlyphCache {
    tsk::Mutex mutex;
    uint32 used = 0;
};

RasterCache& rasterCache() {
    static RasterCache cache;
    return cache;
}

GlyphCache& glyphCache() {
    static GlyphCache cache;
    return cache;
}

void emptyRasterCache() {
    RasterCache& cache = rasterCache();
    tsk::MutexLocker lock(cache.mutex);
    if (UFS_fh_is_valid(cache.fontFile)) {
        UFS_close(cache.fontFile);
    }
    cache.fontFile = UFS_RESULT_INV_HNDL;
}

void emptyGlyphCache() {
    GlyphCache& cache = glyphCache();
    tsk::MutexLocker lock(cache.mutex);
    cache.used = 0;
}

} // namespace

uint32 GFX_get_transparent_color(GFX_pixel_format format) {
    if (format == GFX_PIXEL_FORMAT_LEGACY_4) {
        format = GFX_PIXEL_FORMAT_XRGB1111;
    } else if (format == GFX_PIXEL_FORMAT_LEGACY_8) {
        format = GFX_PIXEL_FORMAT_ARGB2222;
    }
    switch (format) {
        case GFX_PIXEL_FORMAT_Y1:
            return 0x00FF;
        case GFX_PIXEL_FORMAT_XRGB0332:
            return 0xE3;
        case GFX_PIXEL_FORMAT_ARGB2222:
            return 0x00;
        case GFX_PIXEL_FORMAT_XRGB0565:
            return 0xFFFF;
        default:
            return 0;
    }
}

void GFX_pwrp(void) {
    emptyRasterCache();
}

void GFX_init(void) {}

void GFX_pwrdn(void) {
    emptyRasterCache();
    emptyGlyphCache();
}
