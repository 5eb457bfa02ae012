// Decoding speed of the animation decoder, as ratios to two baselines
// measured in the same run: a plain memcpy of the frame bitmap, and a bare
// loop that fills every 4x4 block of it with one value. Absolute times vary
// from machine to machine; the ratios are the figures to track.
//
// Each animation is 10 frames with no pacing. The timed loop rewinds an open
// file and plays it; nothing is allocated inside it.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "GFS_pub_posix.h"
#include "TSK_pub.h"
#include "vid_host_device.h"
#include "VID_pub.h"
#include "vid_writer.h"

using namespace vidtest;

namespace {

// Frames per animation; it is also each decode iteration's item count, so decode's items are
// frames.
const int kFrames = 10;

// Steers which block kinds pick draws for a frame's data.
enum class Mix {
    Skip,
    Solid,
    Raw
};

// packLevel is written into the header and selects the block coding in colourRun: two-colour at 2
// or less, plain raw below 9, sorted raw at 9.
struct Device {
    std::string name;
    uint16_t width, height;
    uint8_t bpp;
    GFX_pixel_format format;
    uint8_t packLevel;
};

const Device kDevices[] = {
    {"rgb565_454", 454, 454, 16, GFX_PIXEL_FORMAT_XRGB0565, 9},
    {"rgb332_240", 240, 240, 8, GFX_PIXEL_FORMAT_XRGB0332, 9},
    {"mono_176", 176, 176, 1, GFX_PIXEL_FORMAT_Y1, 2},
};

const char* mixName(Mix m) {
    return m == Mix::Skip ? "skip" : m == Mix::Solid ? "solid" : "raw";
}

// Rows are padded to whole 32-bit words: 454 px at 16 bpp is 7,264 bits, (7,264 + 31) / 32 * 4 =
// 908 bytes; 176 px at 1 bpp is 22 bytes of pixels but 24 in the row.
uint16_t bytesPerRow(const Device& d) {
    return uint16_t((d.width * d.bpp + 31) / 32 * 4);
}

// Block kinds of one row, grouped into runs of at most 63.
enum Kind {
    kSkip,
    kSolid,
    kMulti,
    kRaw
};

// r is 0..99, so the mixes are: Skip 90% skip and 10% solid; Solid 60% solid, 35% multi and 5%
// skip; Raw 70% raw and 30% multi, never skip or solid.
Kind pick(Mix mix, std::mt19937& rng) {
    unsigned r = rng() % 100;
    switch (mix) {
        case Mix::Skip:
            return r < 90 ? kSkip : kSolid;
        case Mix::Solid:
            return r < 60 ? kSolid : r < 95 ? kMulti : kSkip;
        default:
            return r < 70 ? kRaw : kMulti;
    }
}

// Builds one block of kind kMulti or one raw block; at pack level 2 or less a multi block is
// always two-colour, otherwise half of them carry 3 to 8 colours.
Bytes colourBlock(Kind kind, uint8_t packLevel, std::mt19937& rng) {
    auto byte = [&] { return uint8_t(rng()); };
    if (kind == kMulti) {
        if (packLevel <= 2 || rng() % 2 == 0) {
            return twoColorBlock(uint8_t(9 + rng() % 200), byte(), uint16_t(rng()));
        }
        Bytes colours;
        for (unsigned i = 0, n = 3 + rng() % 6; i < n; i++) {
            colours.push_back(byte());
        }
        return colorsBlock(colours, uint16_t(rng()), uint16_t(rng()), uint16_t(rng()));
    }
    // raw: at level 9 a mix of sorted-raw types
    switch (rng() % 4) {
        case 0:
            return planesBlock(4,
                               {uint16_t(rng()), uint16_t(rng()), uint16_t(rng()), uint16_t(rng()),
                                uint16_t(rng()), uint16_t(rng()), uint16_t(rng())});
        case 1:
            return basePlanesBlock(
                9, byte(), {uint16_t(rng()), uint16_t(rng()), uint16_t(rng()), uint16_t(rng())});
        default: {
            Block b;
            for (auto& v : b) {
                v = byte();
            }
            b[0] = uint8_t(18 + rng() % 200);
            return rng() % 2 ? plainBlock(b) : valuesBlock(b);
        }
    }
}

// One run of n blocks of one kind, encoded with the writer's run helpers.
Bytes colourRun(Kind kind, unsigned n, uint8_t packLevel, std::mt19937& rng) {
    switch (kind) {
        case kSkip:
            return skip(n);
        case kSolid: {
            Bytes v;
            for (unsigned i = 0; i < n; i++) {
                v.push_back(uint8_t(rng()));
            }
            return solid(v);
        }
        case kMulti: {
            if (packLevel <= 2) {
                std::vector<TwoColor> blocks;
                for (unsigned i = 0; i < n; i++) {
                    blocks.push_back({uint8_t(rng()), uint8_t(rng()), uint16_t(rng())});
                }
                return twoColor(blocks);
            }
            std::vector<Bytes> blocks;
            for (unsigned i = 0; i < n; i++) {
                blocks.push_back(colourBlock(kMulti, packLevel, rng));
            }
            return multiColor(blocks);
        }
        default: {
            if (packLevel < 9) {
                std::vector<Block> blocks(n);
                for (auto& b : blocks) {
                    for (auto& v : b) {
                        v = uint8_t(rng());
                    }
                }
                return raw(blocks);
            }
            std::vector<Bytes> blocks;
            for (unsigned i = 0; i < n; i++) {
                blocks.push_back(colourBlock(kRaw, packLevel, rng));
            }
            return sortedRaw(blocks);
        }
    }
}

// Monochrome knows only skip, solid and two-byte blocks: both kMulti and kRaw end up as two-byte
// blocks, and a solid block is one random bit.
Bytes monoRun(Kind kind, unsigned n, std::mt19937& rng) {
    switch (kind) {
        case kSkip:
            return skip(n);
        case kSolid: {
            std::vector<bool> bits;
            for (unsigned i = 0; i < n; i++) {
                bits.push_back(rng() % 2 == 0);
            }
            return monoSolid(bits);
        }
        default: {
            std::vector<std::pair<uint8_t, uint8_t>> blocks;
            for (unsigned i = 0; i < n; i++) {
                blocks.emplace_back(uint8_t(rng()), uint8_t(rng()));
            }
            return monoTwoByte(blocks);
        }
    }
}

// Works on the 4x4 block grid, rounded up: 454 px gives 114 blocks a row and 114 block rows. A run
// grows while later draws match its kind, up to 63 blocks and never past the row's end; the draw
// that ends it is discarded and the next run draws afresh.
Bytes frameData(const Device& d, Mix mix, std::mt19937& rng) {
    const unsigned perRow = (d.width + 3) / 4;
    const unsigned rows = (d.height + 3) / 4;
    Bytes out;
    for (unsigned row = 0; row < rows; row++) {
        unsigned x = 0;
        while (x < perRow) {
            Kind kind = pick(mix, rng);
            unsigned n = 1;
            while (x + n < perRow && n < 63 && pick(mix, rng) == kind) {
                n++;
            }
            const Bytes run =
                d.bpp == 1 ? monoRun(kind, n, rng) : colourRun(kind, n, d.packLevel, rng);
            out.insert(out.end(), run.begin(), run.end());
            x += n;
        }
    }
    return out;
}

AnimationFile animation(const Device& d, Mix mix) {
    Header h;
    h.width = d.width;
    h.height = d.height;
    h.packLevel = d.packLevel;
    h.deviceBpp = d.bpp;
    AnimationFile file(h);
    // A fixed seed, so every device and mix yields the same bytes on every run of the bench.
    std::mt19937 rng(1234);
    Palette palette(256);
    // Entry i carries i in both bytes, e.g. 3 * 257 = 0x0303.
    for (int i = 0; i < 256; i++) {
        palette[i] = uint16_t(i * 257);
    }
    for (int f = 0; f < kFrames; f++) {
        // Raw monochrome frames are the bitmap itself, (width + 7) / 8 bytes a row with no word
        // padding: 176 px gives 22 * 176 = 3,872 bytes.
        if (d.bpp == 1 && mix == Mix::Raw) {
            // Monochrome's per-pixel coding is the raw bitmap.
            Bytes bitmap((size_t)((d.width + 7) / 8) * d.height);
            for (auto& b : bitmap) {
                b = uint8_t(rng());
            }
            file.monoFrame(bitmap, true);
            continue;
        }
        Bytes data = frameData(d, mix, rng);
        if (d.bpp == 1) {
            file.monoFrame(data, false);
        } else if (d.bpp == 16 && f == 0) {
            file.frameWithPalette(palette, data);
        } else {
            file.frame(data);
        }
    }
    return file;
}

// Returning 0 lets every frame play; onFrame does nothing, so no callback work is timed.
boolean neverCancel(VID_playback_timestamp_t*, void*) {
    return 0;
}
void onFrame(uint32, void*) {}

// The temporary folder main mounts; decode writes its animations here and opens them through 0:/
// paths.
std::string gRoot;

void decode(benchmark::State& state, Device d, Mix mix) {
    const std::string name = d.name + "_" + mixName(mix) + ".bin";
    // Writing and opening happen outside the timed loop, so only playback is measured.
    animation(d, mix).writeTo(gRoot + "/" + name);
    // Widened byte by byte, which holds because the names are ASCII.
    std::u32string path = U"0:/" + std::u32string(name.begin(), name.end());
    UFS_file_hndl_type fh = UFS_open(path.c_str(), UFS_O_READ);
    if (!UFS_fh_is_valid(fh)) {
        state.SkipWithError("cannot open the animation");
        return;
    }
    VID_host_device_t host;
    VID_host_device_init(&host, d.width, d.height, d.bpp, d.format);
    VID_device_t& dev = host.dev;
    const std::vector<uint8_t>& bitmap = host.bitmap;
    dev.cancel_cb = neverCancel;
    dev.frame_updt_cb = onFrame;

    for (auto _ : state) {
        // The previous play left the handle at the file's end; without the rewind the next play
        // would start there.
        UFS_lseek(fh, 0, UFS_SEEK_SET);
        if (VID_play_video_file(0, 0, fh, &dev) != VID_SUCCESS) {
            state.SkipWithError("decoding failed");
            break;
        }
        // Marks the decoded bitmap as used so its writes cannot be optimised away.
        benchmark::DoNotOptimize(bitmap.data());
        benchmark::ClobberMemory();
    }
    // Counted even after a decoding failure broke the loop; items_per_second is then frames per
    // second, which the reporter inverts.
    state.SetItemsProcessed(state.iterations() * kFrames);
    state.counters["frame_KiB"] = double(bitmap.size()) / 1024;
    UFS_close(fh);
}

// One item is one frame-sized copy, so its seconds per item line up with decode's seconds per
// frame.
void copyBaseline(benchmark::State& state, Device d) {
    std::vector<uint8_t> src((size_t)bytesPerRow(d) * d.height, 0x5A);
    std::vector<uint8_t> dst(src.size());
    for (auto _ : state) {
        memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void fillBaseline(benchmark::State& state, Device d) {
    const uint16_t bw = bytesPerRow(d);
    std::vector<uint8_t> bitmap((size_t)bw * d.height);
    const unsigned pixelBytes = d.bpp == 16 ? 2 : 1;
    // Incremented per block and wrapping at 256, so neighbouring blocks differ.
    uint8_t value = 0;
    for (auto _ : state) {
        if (d.bpp == 1) {
            // A block is a nibble in each of its rows.
            for (unsigned y = 0; y < d.height; y += 4) {
                for (unsigned x = 0; x < d.width; x += 4) {
                    for (unsigned r = 0; r < 4 && y + r < d.height; r++) {
                        uint8_t& b = bitmap[(size_t)(y + r) * bw + x / 8];
                        // A 4-pixel block is a nibble: x = 8 writes the low nibble of byte 1, x =
                        // 4 the high nibble of byte 0.
                        b = uint8_t((x % 8) ? (b & 0x0F) | (value << 4)
                                            : (b & 0xF0) | (value & 0x0F));
                    }
                    value++;
                }
            }
        } else {
            for (unsigned y = 0; y < d.height; y += 4) {
                for (unsigned x = 0; x < d.width; x += 4) {
                    // Clips the right edge: at width 454 the last block starts at x = 452 and
                    // fills 2 columns; the r loop clips the bottom edge.
                    const unsigned cols = d.width - x < 4 ? d.width - x : 4;
                    for (unsigned r = 0; r < 4 && y + r < d.height; r++) {
                        memset(&bitmap[(size_t)(y + r) * bw + x * pixelBytes], value,
                               cols * pixelBytes);
                    }
                    value++;
                }
            }
        }
        benchmark::DoNotOptimize(bitmap.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

// Keeps every run's time per item, and prints the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Keeps seconds per item keyed by name, such as "decode/rgb332_240/raw"; runs that errored,
    // did no iterations or report no rate are left out.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.iterations == 0) {
                continue;
            }
            // count is checked first because at() throws on a missing counter.
            double items = run.counters.count("items_per_second") != 0
                               ? run.counters.at("items_per_second").value
                               : 0;
            if (items > 0) {
                mSecondsPerItem[run.benchmark_name()] = 1.0 / items;
            }
        }
    }

    // Each row divides a frame's decode time by the same device's memcpy and fill times; a row is
    // skipped when any of the three is missing, since find gives 0.
    void printRatios() const {
        printf("\nDecoding cost per frame, as a multiple of each baseline for the same bitmap\n");
        printf("%-22s %10s %14s %14s\n", "animation", "frames/s", "x memcpy", "x 4x4 fill");
        for (const Device& d : kDevices) {
            double copy = find("memcpy/" + d.name);
            double fill = find("fill4x4/" + d.name);
            for (Mix m : {Mix::Skip, Mix::Solid, Mix::Raw}) {
                double frame = find("decode/" + d.name + "/" + mixName(m));
                if (frame <= 0 || copy <= 0 || fill <= 0) {
                    continue;
                }
                printf("%-22s %10.0f %14.2f %14.2f\n", (d.name + "/" + mixName(m)).c_str(),
                       1.0 / frame, frame / copy, frame / fill);
            }
        }
    }

private:
    // 0 marks a name never reported.
    double find(const std::string& name) const {
        auto it = mSecondsPerItem.find(name);
        return it == mSecondsPerItem.end() ? 0 : it->second;
    }
    std::map<std::string, double> mSecondsPerItem;
};

} // namespace

int main(int argc, char** argv) {
    // mkdtemp rewrites the X's in place, so the name must be a writable array.
    char dir[] = "/tmp/tavisto-bench-XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        return 1;
    }
    gRoot = dir;
    // Tasks and the file system are powered up before mounting and powered down in reverse order
    // at exit.
    TSK_pwrp();
    GFS_pwrp();
    std::u32string root(gRoot.begin(), gRoot.end());
    if (GFS_mount_posix(0, 0, root.c_str()) != GFS_OK) {
        return 1;
    }

    for (const Device& d : kDevices) {
        // The names here must match the ones printRatios looks up.
        benchmark::RegisterBenchmark(("memcpy/" + d.name).c_str(), copyBaseline, d);
        benchmark::RegisterBenchmark(("fill4x4/" + d.name).c_str(), fillBaseline, d);
        for (Mix m : {Mix::Skip, Mix::Solid, Mix::Raw}) {
            benchmark::RegisterBenchmark(("decode/" + d.name + "/" + mixName(m)).c_str(), decode, d,
                                         m);
        }
    }
    // Initialize reads and strips the library's own flags from argc and argv.
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Printed after every benchmark has run, because each ratio needs both baselines.
    reporter.printRatios();
    benchmark::Shutdown();

    GFS_pwrdn();
    TSK_pwrdn();
    std::string cleanup = "rm -rf '" + gRoot + "'";
    // The exit code reports only whether the temporary folder could be removed.
    return system(cleanup.c_str()) == 0 ? 0 : 1;
}
