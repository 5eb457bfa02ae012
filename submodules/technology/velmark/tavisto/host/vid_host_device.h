/*
 * A decoder device with buffers of its own, for programs on the host: the
 * converter's --render, the tests, the benchmarks and the fuzz target. It is
 * laid out for a screen by VID_device_layout and handed zeroed buffers of
 * exactly the sizes the layout asks (so that the sanitizers see a write
 * past one). The watch and the preview hand the decoder their own buffers
 * instead; the decoder itself allocates nothing.
 */
#ifndef VID_HOST_DEVICE_H
#define VID_HOST_DEVICE_H

#include <vector>

#include "VID_pub.h"

struct VID_host_device_t {
    VID_host_device_t() = default;
    /* The device points into the buffers: never copied. */
    VID_host_device_t(const VID_host_device_t&) = delete;
    VID_host_device_t& operator=(const VID_host_device_t&) = delete;

    VID_device_t dev{};
    std::vector<uint8> bitmap;
    std::vector<uint8> scratch;
    std::vector<uint16> palette; /* 16-bit screens only */
};

/* Lays the device out and gives it its buffers; the callbacks are left to
 * the caller. An empty buffer is passed as null. */
void VID_host_device_init(VID_host_device_t* host, uint16 width, uint16 height, uint8 bpp,
                          GFX_pixel_format format);

#endif
