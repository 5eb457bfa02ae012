// A whole conversion: a source clip to one animation file per device, the
// animation manifest and, when asked for, a resource file.
#ifndef CVT_CONVERT_H
#define CVT_CONVERT_H

#include <stdint.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "cvt_container.h"
#include "cvt_device.h"
#include "cvt_image.h"
#include "cvt_pass.h"
#include "cvt_result.h"
#include "cvt_scale.h"
#include "cvt_source.h"
#include "tav_fidelity.h"

namespace cvt {

// The animation file of one device, as bytes, with what the decoder will
// show for each record (for checks).
struct DeviceAnimation {
    std::vector<uint8_t> file;
    // What the decoder's bitmap holds after each record, one value per
    // pixel (see DeviceColours::bitmapValue; bitmapShown gives its colour).
    std::vector<std::vector<uint16_t>> decodedFrames;
    std::vector<size_t> pictures;  // the source picture of each record
    std::vector<uint16_t> palette; // a 16-bit screen's first palette
    int width = 0, height = 0;
};

// How far a conversion has got: device d of D, frame f of F.
struct Progress {
    size_t device = 0, devices = 0; // from 1
    std::string deviceId;
    int frame = 0, frames = 0; // from 1
};
using ProgressCallback = std::function<void(const Progress&)>;

// Encodes a clip for one device into a sink. With a byte budget the file is
// coded again at ever coarser trades until it fits (the pictures read,
// fitted and mapped once); a budget not even the coarsest coding meets is
// an error naming the smallest size reachable. `record` (optional) sees what
// the decoder's bitmap holds after each record; `palette` receives a 16-bit
// device's first palette; `result` (optional) its frames, pack level and
// fidelity. False (with a message) when the source cannot be read after
// all.
bool encodeTo(const Clip& clip, const TargetDevice& device, const Settings& settings,
              ByteSink& sink, const std::function<void(int frame, int frames)>& progress,
              const RecordCallback& record, std::vector<uint16_t>* palette, DeviceResult* result,
              std::string& error);

// A whole file's: every record against the source picture it shows,
// fitted to the screen. The clip's pictures must be in memory.
tav::Fidelity fileFidelity(const Clip& clip, const DeviceAnimation& anim, PixelKind kind,
                           Scaling scaling, tav::Banding* banding = nullptr);

// Encodes a clip for one device in memory, keeping every record's picture.
DeviceAnimation encode(const Clip& clip, const TargetDevice& device, const Settings& settings,
                       const std::function<void(int frame, int frames)>& progress);

// Runs the whole conversion: the devices are coded in parallel. Files are
// written under temporary names and renamed only when everything succeeded.
// Each device is named once (the command line folds a device named twice
// into one before it gets here). Returns false with error lines;
// `results` (optional) receives a result per device, in the devices' order.
// `beforeCommit` (optional) runs once everything is staged and before the
// first file takes its name: what else must succeed with the conversion
// (its report) is done there, and its failure leaves the folder as it was.
using BeforeCommit =
    std::function<bool(const std::vector<DeviceResult>& results, std::string& error)>;
bool convert(const Settings& settings, const std::vector<TargetDevice>& devices,
             std::vector<std::string>& errors, const ProgressCallback& progress = nullptr,
             std::vector<DeviceResult>* results = nullptr,
             const BeforeCommit& beforeCommit = nullptr);

// "<stem>": the source file name without folder and extension.
std::string stemOf(const std::string& path);

} // namespace cvt

#endif
