#include "cvt_yuv.h"

#include <string.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <vector>

namespace cvt {

namespace {

enum class Chroma {
    C420,
    C422,
    C444,
    Mono
};

struct Planes {
    int width = 0, height = 0;
    Chroma chroma = Chroma::C420;
    int cw() const { return chroma == Chroma::C444 ? width : (width + 1) / 2; }
    int ch() const { return chroma == Chroma::C420 ? (height + 1) / 2 : height; }
    size_t frameBytes() const {
        const size_t luma = (size_t)width * height;
        return chroma == Chroma::Mono ? luma : luma + 2 * (size_t)cw() * ch();
    }
};

uint8_t clamp8(double v) {
    return (uint8_t)std::clamp((int)(v + 0.5), 0, 255);
}

// BT.601, studio range, as cameras and encoders write it.
Image toRgb(const Planes& p, const uint8_t* data) {
    Image img(p.width, p.height);
    const uint8_t* yp = data;
    const uint8_t* up = data + (size_t)p.width * p.height;
    const uint8_t* vp = up + (size_t)p.cw() * p.ch();
    for (int y = 0; y < p.height; y++) {
        for (int x = 0; x < p.width; x++) {
            const double Y = 1.164 * (yp[(size_t)y * p.width + x] - 16);
            double U = 0, V = 0;
            if (p.chroma != Chroma::Mono) {
                const int cx = p.chroma == Chroma::C444 ? x : x / 2;
                const int cy = p.chroma == Chroma::C420 ? y / 2 : y;
                U = up[(size_t)cy * p.cw() + cx] - 128;
                V = vp[(size_t)cy * p.cw() + cx] - 128;
            }
            uint8_t* px = img.at(x, y);
            px[0] = clamp8(Y + 1.596 * V);
            px[1] = clamp8(Y - 0.392 * U - 0.813 * V);
            px[2] = clamp8(Y + 2.017 * U);
            px[3] = 255;
        }
    }
    return img;
}

struct Y4m {
    Planes planes;
    int fpsNum = 25, fpsDen = 1;
    std::vector<std::vector<uint8_t>> frames;
};

bool parseY4m(const std::string& path, Y4m& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    std::string header;
    if (!in || !std::getline(in, header) || header.rfind("YUV4MPEG2 ", 0) != 0) {
        error = path + ": not a Y4M file";
        return false;
    }
    std::istringstream words(header.substr(10));
    std::string w;
    while (words >> w) {
        switch (w[0]) {
            case 'W':
                out.planes.width = atoi(w.c_str() + 1);
                break;
            case 'H':
                out.planes.height = atoi(w.c_str() + 1);
                break;
            case 'F':
                if (sscanf(w.c_str() + 1, "%d:%d", &out.fpsNum, &out.fpsDen) != 2 ||
                    out.fpsNum <= 0 || out.fpsDen <= 0) {
                    error = path + ": the Y4M frame rate " + w.substr(1) + " is not usable";
                    return false;
                }
                break;
            case 'C': {
                const std::string c = w.substr(1);
                if (c.rfind("420", 0) == 0) {
                    out.planes.chroma = Chroma::C420;
                } else if (c.rfind("422", 0) == 0) {
                    out.planes.chroma = Chroma::C422;
                } else if (c == "444") {
                    out.planes.chroma = Chroma::C444;
                } else if (c == "mono") {
                    out.planes.chroma = Chroma::Mono;
                } else {
                    error = path + ": the Y4M colour space " + c + " is not supported";
                    return false;
                }
                break;
            }
            default:
                break;
        }
    }
    if (out.planes.width <= 0 || out.planes.height <= 0 || out.planes.width > 16384 ||
        out.planes.height > 16384) {
        error = path + ": the Y4M header gives no usable frame size";
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("FRAME", 0) != 0) {
            error = path + ": a Y4M frame does not start with FRAME";
            return false;
        }
        std::vector<uint8_t> data(out.planes.frameBytes());
        if (!in.read((char*)data.data(), (std::streamsize)data.size())) {
            error =
                path + ": the Y4M file ends inside frame " + std::to_string(out.frames.size() + 1);
            return false;
        }
        out.frames.push_back(std::move(data));
    }
    if (out.frames.empty()) {
        error = path + ": the Y4M file holds no frame";
        return false;
    }
    return true;
}

bool parseRaw(const std::string& path, int width, int height, Planes& planes,
              std::vector<std::vector<uint8_t>>& frames, std::string& error) {
    std::smatch m;
    const std::string name = path.substr(path.find_last_of('/') + 1);
    static const std::regex size("([0-9]+)x([0-9]+)");
    if (std::regex_search(name, m, size)) {
        width = std::stoi(m[1]);
        height = std::stoi(m[2]);
    }
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
        error = path + ": the frame size of a raw YUV file must be in its name (clip_320x240.yuv) "
                       "or given with -r";
        return false;
    }
    planes.width = width;
    planes.height = height;
    planes.chroma = Chroma::C420;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be read";
        return false;
    }
    std::vector<uint8_t> all((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    const size_t bytes = planes.frameBytes();
    if (all.empty() || all.size() % bytes != 0) {
        error = path + ": " + std::to_string(all.size()) + " bytes are not a whole number of " +
                std::to_string(width) + "x" + std::to_string(height) + " I420 frames";
        return false;
    }
    for (size_t at = 0; at < all.size(); at += bytes) {
        frames.emplace_back(all.begin() + at, all.begin() + at + bytes);
    }
    return true;
}

} // namespace

bool isY4m(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char sig[10] = {};
    in.read(sig, 10);
    return in && memcmp(sig, "YUV4MPEG2 ", 10) == 0;
}

bool readY4m(const std::string& path, Clip& clip, std::string& error) {
    Y4m y4m;
    if (!parseY4m(path, y4m, error)) {
        return false;
    }
    const int delay = std::max(1, (int)(1000.0 * y4m.fpsDen / y4m.fpsNum + 0.5));
    for (const auto& f : y4m.frames) {
        clip.frames.push_back(toRgb(y4m.planes, f.data()));
        clip.delaysMs.push_back(delay);
    }
    return true;
}

bool readRawYuv(const std::string& path, int width, int height, Clip& clip, std::string& error) {
    Planes planes;
    std::vector<std::vector<uint8_t>> frames;
    if (!parseRaw(path, width, height, planes, frames, error)) {
        return false;
    }
    for (const auto& f : frames) {
        clip.frames.push_back(toRgb(planes, f.data()));
        clip.delaysMs.push_back(40);
    }
    return true;
}

bool applyAlpha(const std::string& path, Clip& clip, std::string& error) {
    Planes planes;
    std::vector<std::vector<uint8_t>> frames;
    if (isY4m(path)) {
        Y4m y4m;
        if (!parseY4m(path, y4m, error)) {
            return false;
        }
        planes = y4m.planes;
        frames = std::move(y4m.frames);
    } else if (!parseRaw(path, clip.frames[0].width, clip.frames[0].height, planes, frames,
                         error)) {
        return false;
    }
    if (planes.width != clip.frames[0].width || planes.height != clip.frames[0].height ||
        frames.size() != clip.frames.size()) {
        error = path + ": the alpha file has " + std::to_string(frames.size()) + " frames of " +
                std::to_string(planes.width) + "x" + std::to_string(planes.height) +
                ", the source " + std::to_string(clip.frames.size()) + " of " +
                std::to_string(clip.frames[0].width) + "x" + std::to_string(clip.frames[0].height);
        return false;
    }
    for (size_t n = 0; n < frames.size(); n++) {
        Image& img = clip.frames[n];
        for (size_t i = 0; i < (size_t)img.width * img.height; i++) {
            img.rgba[i * 4 + 3] = frames[n][i]; // the luma plane comes first
        }
    }
    return true;
}

} // namespace cvt
