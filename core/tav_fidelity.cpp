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

// One row blurred across: o[x] = sum of k[|j|] * in[x + j] for |j| <= r. `in`
// has r readable values past either end. Offsets outermost, so that the
// compiler takes several pixels at a time; each pixel's sum is still added
// up in the same order.
void blurAcross(const float* in, float* o, int w, const float* k, int r) {
    for (int x = 0; x < w; x++) {
        o[x] = k[0] * in[x];
    }
    for (int j = 1; j <= r; j++) {
        const float kj = k[j];
        for (int x = 0; x < w; x++) {
            o[x] += kj * (in[x - j] + in[x + j]);
        }
    }
}

// o[i] = the least (or greatest) of o[i] and v[i], for n bytes.
void leastInto(uint8_t* __restrict o, const uint8_t* __restrict v, size_t n) {
    for (size_t i = 0; i < n; i++) {
        o[i] = v[i] < o[i] ? v[i] : o[i];
    }
}

void greatestInto(uint8_t* __restrict o, const uint8_t* __restrict v, size_t n) {
    for (size_t i = 0; i < n; i++) {
        o[i] = v[i] > o[i] ? v[i] : o[i];
    }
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
                blurAcross(&diff[(size_t)c * padded + kSeenRadius], out + (size_t)c * w, w, k,
                           kSeenRadius);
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

// Whether the source counts at a pixel: it shows it.
inline bool countedAt(const PictureView& source, int x, int y) {
    return source.alpha == nullptr ||
           source.alpha[((size_t)y * source.width + x) * source.alphaStep] >= kOpaqueAlpha;
}

// The banding blur, a row at a time and down the picture: each row's
// blurred source values and differences (planes 0..planes-1 and
// planes..2 planes-1), over the blurred mask of counted pixels. Rows are
// blurred across as the blur down first reaches them and kept in a ring of
// the rows it reaches, so that they stay in the cache.
class BandingBlur {
public:
    BandingBlur(const PictureView& source, const PictureView& shown, int planes, int top,
                int bottom)
        : mSource(source), mShown(shown), mPlanes(planes), mTop(top), mBottom(bottom),
          mRowFloats((size_t)(2 * planes + 1) * source.width),
          mPadded((size_t)source.width + 2 * kBandingRadius), mAcross((size_t)kRing * mRowFloats),
          mLine((size_t)(2 * planes + 1) * mPadded, 0.0f), mZeros(mRowFloats, 0.0f), mMade(top) {
        for (int i = 0; i <= kBandingRadius; i++) {
            mK[i] = (float)bandingWeights().weights[i];
        }
    }

    // Row y blurred, into `out`. Rows are asked for from the top down.
    void down(int y, std::vector<float>& out) {
        const int r = kBandingRadius, w = mSource.width;
        for (; mMade < std::min(mBottom, y + r + 1); mMade++) {
            across(mMade);
        }
        // Rows past the picture's top and bottom count as nothing; the
        // weights are taken two offsets a pass, each pair of rows added first.
        out.resize(mRowFloats);
        const float* centre = rowAt(y);
        for (size_t i = 0; i < mRowFloats; i++) {
            out[i] = mK[0] * centre[i];
        }
        for (int j = 1; j <= r; j += 2) {
            const bool pair = j + 1 <= r;
            const float k1 = mK[j], k2 = pair ? mK[j + 1] : 0.0f;
            const float *a1 = rowAt(y - j), *b1 = rowAt(y + j);
            const float* a2 = pair ? rowAt(y - j - 1) : mZeros.data();
            const float* b2 = pair ? rowAt(y + j + 1) : mZeros.data();
            for (size_t i = 0; i < mRowFloats; i++) {
                out[i] += k1 * (a1[i] + b1[i]) + k2 * (a2[i] + b2[i]);
            }
        }
        // Where no counted pixel is in reach every sum is zero, and stays so.
        const float* mask = &out[(size_t)2 * mPlanes * w];
        for (int c = 0; c < 2 * mPlanes; c++) {
            float* o = &out[(size_t)c * w];
            for (int x = 0; x < w; x++) {
                o[x] = o[x] / (mask[x] > 0 ? mask[x] : 1.0f);
            }
        }
    }

private:
    static constexpr int kRing = 2 * kBandingRadius + 1;

    const float* rowAt(int y) const {
        return y >= mTop && y < mBottom ? &mAcross[(size_t)(y % kRing) * mRowFloats]
                                        : mZeros.data();
    }
    // Row y's source values and differences (each times the counted mask)
    // and the mask itself, a plane each, blurred across.
    void across(int y) {
        const int r = kBandingRadius, w = mSource.width, planes = mPlanes;
        for (int x = 0; x < w; x++) {
            const size_t p = (size_t)y * w + x;
            const bool on = countedAt(mSource, x, y);
            const uint8_t* s = mSource.rgb + p * mSource.step;
            const uint8_t* t = mShown.rgb + p * mShown.step;
            float* l = &mLine[r + x];
            for (int c = 0; c < planes; c++) {
                const int v = channelValue(s, c, planes);
                l[(size_t)c * mPadded] = on ? (float)v : 0.0f;
                l[(size_t)(planes + c) * mPadded] =
                    on ? (float)(v - channelValue(t, c, planes)) : 0.0f;
            }
            l[(size_t)2 * planes * mPadded] = on ? 1.0f : 0.0f;
        }
        float* out = &mAcross[(size_t)(y % kRing) * mRowFloats];
        for (int c = 0; c < 2 * planes + 1; c++) {
            blurAcross(&mLine[(size_t)c * mPadded + r], out + (size_t)c * w, w, mK, r);
        }
    }

    const PictureView& mSource;
    const PictureView& mShown;
    const int mPlanes, mTop, mBottom;
    const size_t mRowFloats, mPadded;
    float mK[kBandingRadius + 1];
    std::vector<float> mAcross, mLine;
    const std::vector<float> mZeros;
    int mMade; // the next row to blur across
};

// The source's least and greatest value in each channel (planes 0..planes-1
// and planes..2 planes-1) within kEdgeReach pixels of each pixel of a row,
// and whether any of them is transparent (the last plane): each source row
// taken across as the window first reaches it, kept in a ring of the rows
// within reach, then down. Bytes, so that the compiler takes many pixels at
// a time.
class EdgeWindow {
public:
    EdgeWindow(const PictureView& source, int planes, int first)
        : mSource(source), mPlanes(planes), mRowBytes((size_t)(2 * planes + 1) * source.width),
          mWide((size_t)source.width + 2 * kEdgeReach), mRing((size_t)kRing * mRowBytes),
          mWideRow((size_t)(2 * planes + 1) * mWide), mEdges(mRowBytes),
          mMade(std::max(0, first - kEdgeReach)) {}

    // Row y's window. Rows are asked for from the top down.
    const uint8_t* at(int y) {
        const int h = mSource.height;
        for (; mMade < std::min(h, y + kEdgeReach + 1); mMade++) {
            across(mMade);
        }
        const int y0 = std::max(0, y - kEdgeReach), y1 = std::min(h - 1, y + kEdgeReach);
        std::copy_n(&mRing[(size_t)(y0 % kRing) * mRowBytes], mRowBytes, mEdges.data());
        const size_t lows = (size_t)mPlanes * mSource.width;
        for (int yy = y0 + 1; yy <= y1; yy++) {
            const uint8_t* in = &mRing[(size_t)(yy % kRing) * mRowBytes];
            leastInto(mEdges.data(), in, lows);
            greatestInto(mEdges.data() + lows, in + lows, mRowBytes - lows);
        }
        return mEdges.data();
    }

private:
    static constexpr int kRing = 2 * kEdgeReach + 1;

    void across(int y) {
        const int w = mSource.width, planes = mPlanes, reach = kEdgeReach;
        // Beyond the picture's sides: values that change no least, greatest
        // or transparent.
        for (int c = 0; c < 2 * planes + 1; c++) {
            uint8_t* v = &mWideRow[(size_t)c * mWide];
            const uint8_t pad = c < planes ? 255 : 0;
            std::fill(v, v + reach, pad);
            std::fill(v + reach + w, v + mWide, pad);
        }
        for (int x = 0; x < w; x++) {
            const uint8_t* s = mSource.rgb + ((size_t)y * w + x) * mSource.step;
            for (int c = 0; c < planes; c++) {
                const uint8_t v = (uint8_t)channelValue(s, c, planes);
                mWideRow[(size_t)c * mWide + reach + x] = v;
                mWideRow[(size_t)(planes + c) * mWide + reach + x] = v;
            }
            mWideRow[(size_t)2 * planes * mWide + reach + x] = countedAt(mSource, x, y) ? 0 : 1;
        }
        uint8_t* out = &mRing[(size_t)(y % kRing) * mRowBytes];
        for (int c = 0; c < 2 * planes + 1; c++) {
            const uint8_t* v = &mWideRow[(size_t)c * mWide];
            uint8_t* o = out + (size_t)c * w;
            std::copy(v, v + w, o);
            for (int j = 1; j <= 2 * reach; j++) {
                if (c < planes) {
                    leastInto(o, v + j, w);
                } else {
                    greatestInto(o, v + j, w);
                }
            }
        }
    }

    const PictureView& mSource;
    const int mPlanes;
    const size_t mRowBytes, mWide;
    std::vector<uint8_t> mRing, mWideRow, mEdges;
    int mMade; // the next row taken across
};

// Banding over output rows first..last-1, into a histogram (and the map).
// The gradient needs the blurred rows next to each.
void bandingRows(const PictureView& source, const PictureView& shown, Channels channels, int first,
                 int last, std::vector<uint64_t>& histogram, uint64_t& smooth, float* map) {
    const int w = source.width, h = source.height;
    const int planes = channels == Channels::Rgb ? 3 : 1;
    BandingBlur blur(source, shown, planes, std::max(0, first - 1 - kBandingRadius),
                     std::min(h, last + 1 + kBandingRadius));
    EdgeWindow edges(source, planes, first);
    // The blurred rows above, at and below the one measured.
    std::vector<float> above, here, below;
    if (first > 0) {
        blur.down(first - 1, above);
    }
    blur.down(first, here);
    for (int y = first; y < last; y++) {
        if (y + 1 < h) {
            blur.down(y + 1, below);
        }
        const uint8_t* window = edges.at(y);
        const uint8_t* clear = window + (size_t)2 * planes * w;
        const float* up = first > 0 || y > first ? above.data() : here.data();
        const float* down = y + 1 < h ? below.data() : here.data();
        const int upRow = y > 0 ? 1 : 0, downRow = y + 1 < h ? 1 : 0;
        for (int x = 0; x < w; x++) {
            bool smoothHere = !clear[x];
            const int left = std::max(0, x - 1), right = std::min(w - 1, x + 1);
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
                const int lo = window[(size_t)c * w + x], hi = window[(size_t)(planes + c) * w + x];
                smoothHere = hi - b[x] <= kEdgeLevels && b[x] - lo <= kEdgeLevels;
                worst = std::max(worst, std::abs(here[(size_t)(planes + c) * w + x]));
            }
            if (map != nullptr) {
                map[(size_t)y * w + x] = smoothHere ? worst : -1.0f;
            }
            if (smoothHere) {
                const size_t bin =
                    std::min(histogram.size() - 1, (size_t)std::lround(worst * Banding::kSteps));
                histogram[bin]++;
                smooth++;
            }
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
