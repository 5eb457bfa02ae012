// tavisto-convert --render: what a converted file shows on its device,
// without a window. Every record is decoded by the watch's own decoder,
// as the preview decodes it, and each pixel is shown by the file format's
// rule for the device's pixel kind (transparency kept); the records are
// written as an APNG (each its time) or a PNG contact sheet.
#ifndef CVT_RENDER_H
#define CVT_RENDER_H

#include <stdint.h>

#include <string>
#include <vector>

#include "cvt_device.h"

namespace cvt {

struct RenderedFile {
    int width = 0, height = 0;
    int msPerFrame = 0;
    bool loops = false;
    std::vector<std::vector<uint8_t>> frames; // RGBA, a record each
};

// The most rendered pictures held at once, as RGBA bytes.
extern const uint64_t kMaxRenderedBytes;

// Decodes every record of `path` for `device`. False, with a reason, when
// the file is not an animation file, is damaged, was made for a screen of
// another depth or pixel kind, or is larger than the device's screen.
bool renderFile(const std::string& path, const TargetDevice& device, RenderedFile& out,
                std::string& error);

// Writes the records as an APNG (a path ending ".apng": every record for
// its time, looping as the file does) or a PNG contact sheet (".png": the
// records in rows, left to right, a pixel apart on a transparent ground).
// False, with a reason, for another name or when it cannot be written.
bool writeRendered(const std::string& path, const RenderedFile& file, std::string& error);

} // namespace cvt

#endif
