// What the preview needs of the graphics module.
#include <gtest/gtest.h>

#include "GFX_pub.h"

namespace {

TEST(TransparentColor, EachPreviewFormatHasItsOwn) {
    const std::pair<GFX_pixel_format, uint32> cases[] = {
        {GFX_PIXEL_FORMAT_Y1, 0x00FF},     {GFX_PIXEL_FORMAT_XRGB0332, 0xE3},
        {GFX_PIXEL_FORMAT_ARGB2222, 0x00}, {GFX_PIXEL_FORMAT_XRGB0565, 0xFFFF},
        {GFX_PIXEL_FORMAT_LEGACY_8, 0x00},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.second, GFX_get_transparent_color(c.first)) << c.first;
    }
    EXPECT_EQ(GFX_get_transparent_color(GFX_PIXEL_FORMAT_XRGB1111),
              GFX_get_transparent_color(GFX_PIXEL_FORMAT_LEGACY_4));
}

} // namespace
