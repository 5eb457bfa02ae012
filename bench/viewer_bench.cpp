// What the viewer's figures cost per frame on a 454x454 animation, against
// the time a frame is on screen: the block map (reading the frame's record
// and drawing its tinted frame) and the comparison with the source
// (fitting the source's picture, first without and then with the cache,
// and its PSNR). Both must stay well inside a frame's time, or they would
// slow playback.
//
// Usage: viewer_bench SOURCES_DIR
//   SOURCES_DIR holds <clip>_454.y4m for the benchmark's clips
//   (scripts/bench.sh makes them with ffmpeg).
#include <stdio.h>
#include <wx/init.h>

#include <chrono>
#include <string>
#include <vector>

#include "cvt_convert.h"
#include "Tavisto_FrameRecords.h"
#include "Tavisto_FrameView.h"
#include "Tavisto_Parameters.h"
#include "Tavisto_SourceFrames.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    wxInitializer toolkit;
    const std::string sources = argc > 1 ? argv[1] : "build/bench-sources";
    const std::string out = "/tmp/viewer_bench.bin";
    printf("%-10s %6s %9s %10s %12s %12s %9s\n", "clip", "frames", "frame ms", "block map",
           "compare cold", "compare warm", "x budget");
    for (const char* clipName : {"watchface", "photo", "pattern"}) {
        cvt::Settings s;
        s.sourcePath = sources + "/" + clipName + "_454.y4m";
        s.compression = 7;
        cvt::Clip clip;
        std::string error;
        if (!cvt::readSource(s, clip, error)) {
            fprintf(stderr, "ERROR: %s\n", error.c_str());
            return 1;
        }
        cvt::TargetDevice device;
        device.id = "bench";
        device.kind = cvt::PixelKind::Palette16;
        device.bitsPerPixel = 16;
        device.width = device.height = 454;
        const cvt::DeviceAnimation a = cvt::encode(clip, device, s, [](int, int) {});
        FILE* f = fopen(out.c_str(), "wb");
        fwrite(a.file.data(), 1, a.file.size(), f);
        fclose(f);

        Tavisto::FrameRecords records;
        if (!records.read(out, error)) {
            fprintf(stderr, "ERROR: %s\n", error.c_str());
            return 1;
        }
        const size_t frames = records.frames();
        // The device's frame as the panel gets it; its content does not
        // change what drawing costs.
        wxImage shown(454, 454);
        shown.SetAlpha();
        std::vector<Tavisto::FrameRecords::BlockKind> kinds;
        Tavisto::FrameLook look;
        look.blocksAcross = records.blocksAcross();
        Clock::time_point start = Clock::now();
        for (size_t i = 0; i < frames; i++) {
            records.blockKinds(i, kinds);
            look.kinds = &kinds;
            Tavisto::drawnFrame(shown, look, wxRect(0, 0, 454, 454));
        }
        const double blockMap = msSince(start) / frames;

        Tavisto::Parameters p;
        p.setInputFile(wxString::FromUTF8(s.sourcePath));
        Tavisto::SourceFrames source;
        wxString problem;
        if (!source.open(p, 454, 454, problem)) {
            fprintf(stderr, "ERROR: %s\n", problem.utf8_string().c_str());
            return 1;
        }
        double passes[2];
        for (double& pass : passes) {
            start = Clock::now();
            for (size_t i = 0; i < frames; i++) {
                wxImage fitted;
                source.frame(i, fitted);
                Tavisto::frameFidelity(fitted, shown, tav::Channels::Rgb);
            }
            pass = msSince(start) / frames;
        }
        const double worst = std::max(blockMap + passes[0], blockMap + passes[1]);
        printf("%-10s %6zu %9d %8.2fms %10.2fms %10.2fms %8.1fx\n", clipName, frames,
               records.msPerFrame(), blockMap, passes[0], passes[1], records.msPerFrame() / worst);
    }
    remove(out.c_str());
    return 0;
}
