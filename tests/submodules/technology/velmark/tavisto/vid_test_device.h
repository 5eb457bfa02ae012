/*
 * A device record with its own buffers and recording callbacks, and a
 * fixture that plays animation files through a mounted volume.
 */
#ifndef TAVISTO_TESTS_VID_TEST_DEVICE_H
#define TAVISTO_TESTS_VID_TEST_DEVICE_H

#include <stddef.h>

#include <utility>
#include <vector>

#include "mounted_volume.h"
#include "vid_host_device.h"
#include "VID_pub.h"
#include "vid_writer.h"

class TestDevice : public VID_host_device_t {
public:
    // Rows padded to whole 32-bit words, as the preview lays them out. The
    // bitmap is exactly rows x b_width bytes, so the sanitizer sees any write
    // past it. 16-bit devices get a 256-colour palette.
    TestDevice(uint16_t width, uint16_t height, uint8_t bpp, GFX_pixel_format format);

    uint32_t pixel(unsigned x, unsigned y) const;
    void fill(uint8_t byte);

    std::vector<uint32_t> shown;   // frames passed to the update callback
    std::vector<uint32_t> shownAt; // TSK_get_timer() at each of them
    std::vector<uint32_t> started; // frames passed to the start callback
    std::vector<std::pair<uint32_t, bool>> repeats;
    size_t cancelCalls = 0;
    size_t cancelAfterShown = SIZE_MAX; // answer "stop" once this many were shown
};

class DecoderTest : public MountedVolume {
protected:
    // Writes the file to the volume and opens it for reading.
    UFS_file_hndl_type openFile(const vidtest::Bytes& bytes);

    VID_rcode play(const vidtest::AnimationFile& file, TestDevice& device, sint16 loopMode = 0,
                   uint8 stablize = 0, uint32 initialFrame = 0);
    VID_rcode single(const vidtest::AnimationFile& file, TestDevice& device, uint32 frameNumber);

    UFS_file_hndl_type mFile = -1;
    void TearDown() override;
};

#endif
