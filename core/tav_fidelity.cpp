#include "tav_fidelity.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

namespace tav {

namespace {

struct Kernel {
    double weights[kSeenRadius + 1];
    Kernel() {
        double sum = 0;
        for (int i = 0; i <= kSeenRadius; i++) {
            weights[i] = std::exp(-0.5 * i * i);
            sum += i == 0 ? weights[i] : 2 * weights[i];
        }
        for (double& w : weights) {
            w /= sum;
        }
    }
};

// Made on first use, so that other files' statics may use it.
const Kernel& kernel() {
    static const Kernel k;
    return k;
}

// The sums over output rows first..last-1; input rows are read from kSeenRadius
// above them to kSeenRadius below.
void measureRows(const PictureView& source, const PictureView& shown, Channels channels, int first,
                 int last, double& seen, double& pixel, long& samples) {
    const int w = source.width, h = source.height;
    const int planes = channels == Channels::Rgb ? 3 : 1;
    const int window = 2 * kSeenRadius + 1;
    // The difference of each channel and the mask of counted pixels, by
    // row, blurred across; the last `window` rows are kept and blurred down
    // as they are needed. The blur of a difference is the difference of the
    // blurs, so one blur serves both pictures.
    std::vector<float> across((size_t)window * (planes + 1) * w);
    // Each plane of a row's differences between kSeenRadius zeros on
    // either side, so that the blur across reads past the edges without a
    // test (and the compiler takes several pixels at a time).
    const size_t padded = (size_t)w + 2 * kSeenRadius;
    std::vector<float> diff((size_t)(planes + 1) * padded, 0.0f);
    std::vector<float> down((size_t)(planes + 1) * w);
    std::vector<uint8_t> countedRow((size_t)w * window);
    float k[kSeenRadius + 1];
    for (int i = 0; i <= kSeenRadius; i++) {
        k[i] = (float)kernel().weights[i];
    }
    seen = pixel = 0;
    samples = 0;
    auto rowOf = [&](int y) { return &across[(size_t)(y % window) * (planes + 1) * w]; };
    const int top = std::max(0, first - kSeenRadius), bottom = std::min(h, last + kSeenRadius);
    for (int y = top; y < bottom + kSeenRadius; y++) {
        if (y < bottom) {
            const bool owned = y >= first && y < last;
            uint8_t* counted = &countedRow[(size_t)(y % window) * w];
            for (int x = 0; x < w; x++) {
                const size_t p = (size_t)y * w + x;
                const bool on =
                    source.alpha == nullptr || source.alpha[p * source.alphaStep] >= kOpaqueAlpha;
                counted[x] = on;
                const uint8_t* s = source.rgb + p * source.step;
                const uint8_t* t = shown.rgb + p * shown.step;
                float* d = &diff[kSeenRadius + x];
                if (!on) {
                    for (int c = 0; c <= planes; c++) {
                        d[(size_t)c * padded] = 0;
                    }
                    continue;
                }
                if (planes == 1) {
                    const int e = luma(s[0], s[1], s[2]) - luma(t[0], t[1], t[2]);
                    d[0] = (float)e;
                    pixel += owned ? (double)e * e : 0.0;
                } else {
                    for (int c = 0; c < 3; c++) {
                        const int e = s[c] - t[c];
                        d[(size_t)c * padded] = (float)e;
                        pixel += owned ? (double)e * e : 0.0;
                    }
                }
                d[(size_t)planes * padded] = 1;
                samples += owned ? planes : 0;
            }
            float* out = rowOf(y);
            for (int c = 0; c <= planes; c++) {
                const float* in = &diff[(size_t)c * padded + kSeenRadius];
                float* o = out + (size_t)c * w;
                for (int x = 0; x < w; x++) {
                    float sum = k[0] * in[x];
                    for (int j = 1; j <= kSeenRadius; j++) {
                        sum += k[j] * (in[x - j] + in[x + j]);
                    }
                    o[x] = sum;
                }
            }
        }
        const int oy = y - kSeenRadius;
        if (oy < first || oy >= last) {
            continue;
        }
        const float* centre = rowOf(oy);
        for (size_t i = 0; i < down.size(); i++) {
            down[i] = k[0] * centre[i];
        }
        for (int j = 1; j <= kSeenRadius; j++) {
            for (int ny : {oy - j, oy + j}) {
                if (ny < top || ny >= bottom) {
                    continue;
                }
                const float* row = rowOf(ny);
                for (size_t i = 0; i < down.size(); i++) {
                    down[i] += k[j] * row[i];
                }
            }
        }
        const uint8_t* counted = &countedRow[(size_t)(oy % window) * w];
        const float* weight = &down[(size_t)planes * w];
        for (int x = 0; x < w; x++) {
            if (!counted[x]) {
                continue;
            }
            for (int c = 0; c < planes; c++) {
                const double e = down[(size_t)c * w + x] / weight[x];
                seen += e * e;
            }
        }
    }
}

} // namespace

const double* seenKernel() {
    return kernel().weights;
}

bool Fidelity::add(const PictureView& source, const PictureView& shown, Channels channels) {
    if (source.width != shown.width || source.height != shown.height) {
        return false;
    }
    const int w = source.width, h = source.height;
    if (w <= 0 || h <= 0) {
        return true;
    }
    // A large picture is measured in two halves side by side, added in
    // their order so that the sum is the same every time.
    const bool split = (long)w * h >= 16384 && std::thread::hardware_concurrency() > 1;
    const int middle = split ? h / 2 : h;
    double seen[2] = {0, 0}, pixel[2] = {0, 0};
    long samples[2] = {0, 0};
    std::thread lower;
    if (split) {
        lower = std::thread([&] {
            measureRows(source, shown, channels, middle, h, seen[1], pixel[1], samples[1]);
        });
    }
    measureRows(source, shown, channels, 0, middle, seen[0], pixel[0], samples[0]);
    if (split) {
        lower.join();
    }
    addSquares(seen[0], pixel[0], samples[0]);
    addSquares(seen[1], pixel[1], samples[1]);
    return true;
}

void Fidelity::add(const Fidelity& other) {
    addSquares(other.mSeen, other.mPixel, other.mSamples);
}

void Fidelity::addSquares(double seen, double pixel, long samples) {
    mSeen += seen;
    mPixel += pixel;
    mSamples += samples;
}

double Fidelity::psnrOf(double squares) const {
    if (mSamples == 0 || squares <= 0) {
        return kIdenticalPsnr;
    }
    return std::min(kIdenticalPsnr, 10 * std::log10(255.0 * 255.0 * (double)mSamples / squares));
}

} // namespace tav
