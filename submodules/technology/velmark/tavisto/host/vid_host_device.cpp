#include "vid_host_device.h"

void VID_host_device_init(VID_host_device_t* host, uint16 width, uint16 height, uint8 bpp,
                          GFX_pixel_format format) {
    VID_device_sizes_t sizes;
    VID_device_layout(&host->dev, width, height, bpp, format, &sizes);
    host->bitmap.assign(sizes.bitmap_bytes, 0);
    host->scratch.assign(sizes.scratch_bytes, 0);
    host->palette.assign(sizes.palette_count, 0);
    VID_device_buffers(&host->dev, host->bitmap.empty() ? nullptr : host->bitmap.data(),
                       host->scratch.empty() ? nullptr : host->scratch.data(),
                       host->palette.empty() ? nullptr : host->palette.data());
}
