#include "tav_fidelity.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

namespace tav {

namespace {

// A Gaussian of this sigma sampled at whole offsets 0..Radius, normalised
// so that the whole (symmetric) kernel sums to one: both blurs' weights.
template <int Radius>
struct Gaussian {
    double weights[Radius + 1];
    explicit Gaussian(double sigma) {
        double sum = 0;
        for (int i = 0; i <= Radius; i++) {
            weights[i] = std::exp(-0.5 * i * i / (sigma * sigma));
            sum += i == 0 ? weights[i] : 2 * weights[i];
        }
        for (double& w : weights) {
            w /= sum;
        }
    }
};

// Made on first use, so that other files' statics may use it.
const Gaussian<kSeenRadius>& kernel() {
    static const Gaussian<kSeenRadius> k(1.0);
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

const Gaussian<kBandingRadius>& bandingWeights() {
    static const Gaussian<kBandingRadius> k(kBandingSigma);
    return k;
}

// The value a channel of a pixel is measured in: RGB, or luma alone.
inline int channelValue(const uint8_t* p, int c, int planes) {
    return planes == 1 ? luma(p[0], p[1], p[2]) : p[c];
}

// Banding over output rows first..last-1, into a histogram. Rows are blurred
// across from kBandingRadius + 1 above them to as far below (the gradient
// needs the blurred rows next to each), then down.
void bandingRows(const PictureView& source, const PictureView& shown, Channels channels, int first,
                 int last, std::vector<uint64_t>& histogram, uint64_t& smooth, float* map) {
    const int w = source.width, h = source.height;
    const int planes = channels == Channels::Rgb ? 3 : 1;
    const int r = kBandingRadius;
    float k[kBandingRadius + 1];
    for (int i = 0; i <= r; i++) {
        k[i] = (float)bandingWeights().weights[i];
    }
    auto counted = [&](int x, int y) {
        return source.alpha == nullptr ||
               source.alpha[((size_t)y * w + x) * source.alphaStep] >= kOpaqueAlpha;
    };
    // Rows blurred across: the source's values and differences (each times
    // the counted mask) and the mask itself, a plane each.
    const int top = std::max(0, first - 1 - r), bottom = std::min(h, last + 1 + r);
    const int stacked = 2 * planes + 1;
    const size_t rowFloats = (size_t)stacked * w;
    std::vector<float> across((size_t)(bottom - top) * rowFloats);
    const size_t padded = (size_t)w + 2 * r;
    std::vector<float> line((size_t)stacked * padded, 0.0f);
    for (int y = top; y < bottom; y++) {
        for (int x = 0; x < w; x++) {
            const size_t p = (size_t)y * w + x;
            const bool on = counted(x, y);
            const uint8_t* s = source.rgb + p * source.step;
            const uint8_t* t = shown.rgb + p * shown.step;
            float* l = &line[r + x];
            for (int c = 0; c < planes; c++) {
                const int v = channelValue(s, c, planes);
                l[(size_t)c * padded] = on ? (float)v : 0.0f;
                l[(size_t)(planes + c) * padded] =
                    on ? (float)(v - channelValue(t, c, planes)) : 0.0f;
            }
            l[(size_t)2 * planes * padded] = on ? 1.0f : 0.0f;
        }
        float* out = &across[(size_t)(y - top) * rowFloats];
        for (int c = 0; c < stacked; c++) {
            const float* in = &line[(size_t)c * padded + r];
            float* o = out + (size_t)c * w;
            for (int x = 0; x < w; x++) {
                float sum = k[0] * in[x];
                for (int j = 1; j <= r; j++) {
                    sum += k[j] * (in[x - j] + in[x + j]);
                }
                o[x] = sum;
            }
        }
    }
    // Blurred down: each row's planes, divided by the blurred mask.
    auto blurDown = [&](int y, std::vector<float>& out) {
        out.assign(rowFloats, 0.0f);
        for (int j = -r; j <= r; j++) {
            if (y + j < top || y + j >= bottom) {
                continue;
            }
            const float kj = k[std::abs(j)];
            const float* in = &across[(size_t)(y + j - top) * rowFloats];
            for (size_t i = 0; i < rowFloats; i++) {
                out[i] += kj * in[i];
            }
        }
        const float* mask = &out[(size_t)2 * planes * w];
        for (int c = 0; c < 2 * planes; c++) {
            float* o = &out[(size_t)c * w];
            for (int x = 0; x < w; x++) {
                o[x] = mask[x] > 0 ? o[x] / mask[x] : 0.0f;
            }
        }
    };
    // The blurred rows above, at and below the one measured.
    std::vector<float> above, here, below;
    if (first > 0) {
        blurDown(first - 1, above);
    }
    blurDown(first, here);
    std::vector<int> low((size_t)planes * w), high((size_t)planes * w);
    std::vector<uint8_t> clear(w);
    for (int y = first; y < last; y++) {
        if (y + 1 < h) {
            blurDown(y + 1, below);
        }
        // The source's least and greatest value in each column of the
        // rows within reach, and whether any of them is transparent.
        const int y0 = std::max(0, y - kEdgeReach), y1 = std::min(h - 1, y + kEdgeReach);
        for (int x = 0; x < w; x++) {
            clear[x] = 0;
            for (int c = 0; c < planes; c++) {
                low[(size_t)c * w + x] = 255;
                high[(size_t)c * w + x] = 0;
            }
            for (int yy = y0; yy <= y1; yy++) {
                clear[x] |= !counted(x, yy);
                const uint8_t* s = source.rgb + ((size_t)yy * w + x) * source.step;
                for (int c = 0; c < planes; c++) {
                    const int v = channelValue(s, c, planes);
                    low[(size_t)c * w + x] = std::min(low[(size_t)c * w + x], v);
                    high[(size_t)c * w + x] = std::max(high[(size_t)c * w + x], v);
                }
            }
        }
        const float* up = first > 0 || y > first ? above.data() : here.data();
        const float* down = y + 1 < h ? below.data() : here.data();
        for (int x = 0; x < w; x++) {
            const int x0 = std::max(0, x - kEdgeReach), x1 = std::min(w - 1, x + kEdgeReach);
            bool smoothHere = true;
            for (int xx = x0; xx <= x1 && smoothHere; xx++) {
                smoothHere = !clear[xx];
            }
            const int left = std::max(0, x - 1), right = std::min(w - 1, x + 1);
            const int upRow = y > 0 ? 1 : 0, downRow = y + 1 < h ? 1 : 0;
            float worst = 0;
            for (int c = 0; c < planes && smoothHere; c++) {
                const float* b = &here[(size_t)c * w];
                const float gx = right > left ? (b[right] - b[left]) / (float)(right - left) : 0;
                const float gy = upRow + downRow > 0
                                     ? (down[(size_t)c * w + x] - up[(size_t)c * w + x]) /
                                           (float)(upRow + downRow)
                                     : 0;
                if (gx * gx + gy * gy >= (float)(kSmoothGradient * kSmoothGradient)) {
                    smoothHere = false;
                    break;
                }
                int lo = 255, hi = 0;
                for (int xx = x0; xx <= x1; xx++) {
                    lo = std::min(lo, low[(size_t)c * w + xx]);
                    hi = std::max(hi, high[(size_t)c * w + xx]);
                }
                smoothHere = hi - b[x] <= kEdgeLevels && b[x] - lo <= kEdgeLevels;
                worst = std::max(worst, std::abs(here[(size_t)(planes + c) * w + x]));
            }
            if (map != nullptr) {
                map[(size_t)y * w + x] = smoothHere ? worst : -1.0f;
            }
            if (!smoothHere) {
                continue;
            }
            const size_t bin =
                std::min(histogram.size() - 1, (size_t)std::lround(worst * Banding::kSteps));
            histogram[bin]++;
            smooth++;
        }
        above.swap(here);
        here.swap(below);
    }
}

} // namespace

const double* bandingKernel() {
    return bandingWeights().weights;
}

bool Banding::add(const PictureView& source, const PictureView& shown, Channels channels,
                  std::vector<float>* map) {
    if (source.width != shown.width || source.height != shown.height) {
        return false;
    }
    const int w = source.width, h = source.height;
    if (mHistogram.empty()) {
        mHistogram.assign((size_t)255 * kSteps + 1, 0);
    }
    if (map != nullptr) {
        map->assign((size_t)std::max(0, w) * std::max(0, h), -1.0f);
    }
    if (w <= 0 || h <= 0) {
        return true;
    }
    float* out = map != nullptr ? map->data() : nullptr;
    // Two halves side by side, as Fidelity::add measures.
    const bool split = (long)w * h >= 16384 && std::thread::hardware_concurrency() > 1;
    const int middle = split ? h / 2 : h;
    std::vector<uint64_t> lowerHistogram(split ? mHistogram.size() : 0, 0);
    uint64_t lowerSmooth = 0;
    std::thread lower;
    if (split) {
        lower = std::thread([&] {
            bandingRows(source, shown, channels, middle, h, lowerHistogram, lowerSmooth, out);
        });
    }
    bandingRows(source, shown, channels, 0, middle, mHistogram, mSmooth, out);
    if (split) {
        lower.join();
        for (size_t i = 0; i < mHistogram.size(); i++) {
            mHistogram[i] += lowerHistogram[i];
        }
        mSmooth += lowerSmooth;
    }
    return true;
}

void Banding::add(const Banding& other) {
    if (other.mHistogram.empty()) {
        return;
    }
    if (mHistogram.empty()) {
        mHistogram.assign(other.mHistogram.size(), 0);
    }
    for (size_t i = 0; i < mHistogram.size(); i++) {
        mHistogram[i] += other.mHistogram[i];
    }
    mSmooth += other.mSmooth;
}

double Banding::levels() const {
    if (mSmooth == 0) {
        return 0;
    }
    // Nearest rank: the least value at least this many pixels are within.
    const uint64_t rank = std::max<uint64_t>(
        1, (uint64_t)std::ceil((double)mSmooth * kBandingPercentile / 100.0 - 1e-9));
    uint64_t below = 0;
    for (size_t i = 0; i < mHistogram.size(); i++) {
        below += mHistogram[i];
        if (below >= rank) {
            return (double)i / kSteps;
        }
    }
    return (double)(mHistogram.size() - 1) / kSteps;
}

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
