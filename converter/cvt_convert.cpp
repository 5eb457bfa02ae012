#include "cvt_convert.h"

#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "cvt_coder.h"
#include "cvt_gif.h"
#include "cvt_pixels.h"
#include "cvt_yuv.h"

namespace fs = std::filesystem;

namespace cvt {

namespace {

const size_t kMaxRecords = 20000;

void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back((uint8_t)v);
    out.push_back((uint8_t)(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// Which source picture each output frame shows, sampled at a fixed period.
std::vector<size_t> timeline(const Clip& clip, int framesPerSecond, int& periodMs) {
    long total = 0;
    int shortest = INT32_MAX;
    for (int d : clip.delaysMs) {
        total += d;
        shortest = std::min(shortest, d);
    }
    periodMs = framesPerSecond > 0 ? std::max(1, (int)(1000.0 / framesPerSecond + 0.5)) : shortest;
    std::vector<size_t> shown;
    size_t picture = 0;
    long pictureEnd = clip.delaysMs[0];
    for (long t = 0; t < total && shown.size() < kMaxRecords; t += periodMs) {
        while (t >= pictureEnd && picture + 1 < clip.frames.size()) {
            pictureEnd += clip.delaysMs[++picture];
        }
        shown.push_back(picture);
    }
    return shown;
}

} // namespace

bool readSource(const Settings& s, Clip& clip, std::string& error) {
    std::error_code ec;
    if (!fs::is_regular_file(s.sourcePath, ec)) {
        error = s.sourcePath + ": no such file";
        return false;
    }
    bool ok;
    if (isGif(s.sourcePath)) {
        ok = readGif(s.sourcePath, clip, error);
    } else if (isY4m(s.sourcePath)) {
        ok = readY4m(s.sourcePath, clip, error);
    } else {
        std::string ext = fs::path(s.sourcePath).extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
        if (ext != ".yuv") {
            error = s.sourcePath + ": not a GIF, Y4M or raw YUV (.yuv) file";
            return false;
        }
        ok = readRawYuv(s.sourcePath, s.width, s.height, clip, error);
    }
    if (ok && !s.alphaPath.empty()) {
        ok = applyAlpha(s.alphaPath, clip, error);
    }
    return ok;
}

namespace {

void channelBits(PixelKind kind, uint8_t bits[3]) {
    switch (kind) {
        case PixelKind::Palette16:
            bits[0] = 5, bits[1] = 6, bits[2] = 5;
            break;
        case PixelKind::Rgb332:
            bits[0] = 3, bits[1] = 3, bits[2] = 2;
            break;
        case PixelKind::Argb2222:
            bits[0] = bits[1] = bits[2] = 2;
            break;
        default:
            bits[0] = bits[1] = bits[2] = 1;
            break;
    }
}

std::string xmlEscape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

} // namespace

int packLevelFor(int compression) {
    static const int levels[8] = {2, 2, 3, 4, 5, 6, 8, 9};
    return levels[std::clamp(compression, 1, 7)];
}

std::string stemOf(const std::string& path) {
    return fs::path(path).stem().string();
}

DeviceAnimation encode(const Clip& clip, const TargetDevice& device, const Settings& settings,
                       const std::function<void(int, int)>& progress) {
    DeviceAnimation anim;
    anim.width = settings.width > 0 ? settings.width : device.width;
    anim.height = settings.height > 0 ? settings.height : device.height;
    const bool mono = device.kind == PixelKind::Mono;
    const int packLevel = mono ? 2 : packLevelFor(settings.compression);
    const int maxColours = settings.compression <= 2 ? 4 : 8;

    int periodMs = 0;
    std::vector<size_t> shown = timeline(clip, settings.framesPerSecond, periodMs);
    const bool looping = clip.looping && shown.size() > 1;
    if (looping) {
        shown.push_back(shown.front()); // brings the last picture back to the first
    }

    std::vector<Image> fitted;
    for (const Image& picture : clip.frames) {
        fitted.push_back(fitInto(picture, anim.width, anim.height, settings.scaling));
    }
    PixelMapper mapper(device.kind, settings.quality, settings.channelBits);
    mapper.prepare(fitted);
    std::map<size_t, std::vector<uint8_t>> values;

    BlockCoder coder(anim.width, anim.height, device.kind, packLevel, maxColours);
    std::vector<uint8_t>& out = anim.file;
    out = {0x20, 0x01, 0x60, 0x0D};
    put32(out, (uint32_t)shown.size());
    put16(out, (uint32_t)anim.width);
    put16(out, (uint32_t)anim.height);
    uint8_t bits[3];
    channelBits(device.kind, bits);
    out.insert(out.end(), bits, bits + 3);
    out.push_back((uint8_t)packLevel);
    put16(out, (uint32_t)std::min(periodMs, 65535));
    out.push_back(mono ? 1 : (uint8_t)device.bitsPerPixel);
    out.push_back(looping ? 1 : 0);
    put16(out, 0); // exercise category and name: not ours to fill
    put16(out, 0);
    put32(out, 0); // the file's length, once known
    put16(out, 0); // no extra data

    for (size_t r = 0; r < shown.size(); r++) {
        progress((int)r + 1, (int)shown.size());
        auto it = values.find(shown[r]);
        if (it == values.end()) {
            it = values.emplace(shown[r], std::vector<uint8_t>()).first;
            mapper.map(fitted[shown[r]], it->second);
        }
        const CodedFrame coded = coder.code(it->second, r == 0);
        if (r == 0 && device.kind == PixelKind::Palette16) {
            put32(out, 0xFFFFFFFFu);
            for (uint16_t c : mapper.palette()) {
                put16(out, c);
            }
        } else {
            put32(out, 0);
        }
        put32(out, (uint32_t)coded.data.size());
        if (mono) {
            put32(out, coded.monoRaw ? 1 : 0);
        }
        out.insert(out.end(), coded.data.begin(), coded.data.end());
        anim.decodedFrames.push_back(coder.decoded());
    }
    const uint32_t length = (uint32_t)out.size();
    for (int i = 0; i < 4; i++) {
        out[24 + i] = (uint8_t)(length >> (8 * i));
    }
    anim.palette = mapper.palette();
    anim.pictures = shown;
    return anim;
}

bool convert(const Settings& s, const std::vector<TargetDevice>& devices,
             std::vector<std::string>& errors) {
    std::string error;
    Clip clip;
    if (!readSource(s, clip, error)) {
        errors.push_back(error);
        return false;
    }
    std::error_code ec;
    fs::create_directories(s.outputDir, ec);
    if (!fs::is_directory(s.outputDir, ec)) {
        errors.push_back(s.outputDir + ": the output folder cannot be created");
        return false;
    }

    // Everything goes to temporary names first: a conversion that fails
    // half-way leaves the folder as it was.
    const std::string stem = stemOf(s.sourcePath);
    const std::string suffix = ".tmp-" + std::to_string(getpid());
    std::vector<std::pair<std::string, std::string>> written; // temporary, final
    auto writeFile = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string final = (fs::path(s.outputDir) / name).string();
        const std::string temp = final + suffix;
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write((const char*)bytes.data(), (std::streamsize)bytes.size());
        out.close();
        written.emplace_back(temp, final);
        if (!out) {
            errors.push_back(final + ": cannot be written");
            return false;
        }
        return true;
    };
    auto discard = [&]() {
        for (const auto& w : written) {
            fs::remove(w.first, ec);
        }
    };

    std::string manifest;
    std::string resource;
    for (size_t d = 0; d < devices.size(); d++) {
        const TargetDevice& device = devices[d];
        DeviceAnimation anim = encode(clip, device, s, [&](int frame, int frames) {
            if (frame == 1 || frame == frames || frame % 25 == 0) {
                printf("device %zu of %zu (%s): frame %d of %d\n", d + 1, devices.size(),
                       device.id.c_str(), frame, frames);
                fflush(stdout);
            }
        });
        const std::string name = stem + "_" + device.id + ".bin";
        if (!writeFile(name, anim.file)) {
            discard();
            return false;
        }
        manifest += device.partNumber + "=" + name + "\n";
        resource += "    <device partNumber=\"" + xmlEscape(device.partNumber) + "\" file=\"" +
                    xmlEscape(name) + "\"/>\n";
    }

    if (s.writeManifest) {
        std::string head = "# Tavisto animation manifest\n";
        head += "# Video file: " + fs::absolute(s.sourcePath, ec).string() + "\n";
        head += "# Output File Path: .\n";
        if (!s.alphaPath.empty()) {
            head += "# Alpha File Channel: " + s.alphaPath + "\n";
        }
        if (!s.resourceId.empty()) {
            head += "# Animation resource id: " + s.resourceId + "\n";
        }
        if (s.width > 0 && s.height > 0) {
            head +=
                "# Resolution: " + std::to_string(s.width) + "x" + std::to_string(s.height) + "\n";
        }
        if (s.qualitySet) {
            head += "# Image Quality: " + std::to_string(s.quality) + "\n";
        }
        if (s.fpsSet) {
            head += "# Frame Rate: " + std::to_string(s.framesPerSecond) + "\n";
        }
        if (s.depthSet) {
            head += "# Color Depth: " + std::to_string(s.channelBits) + "\n";
        }
        if (s.scalingSet) {
            head += "# Image Scaling Quality: " + std::to_string((int)s.scaling) + "\n";
        }
        if (s.compressionSet) {
            head += "# Compression Level: " + std::to_string(s.compression) + "\n";
        }
        const std::string text = head + manifest;
        if (!writeFile(stem + ".tvm", std::vector<uint8_t>(text.begin(), text.end()))) {
            discard();
            return false;
        }
    }
    if (!s.resourceId.empty()) {
        const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<resources>\n  <animation id=\"" +
                                xmlEscape(s.resourceId) + "\" manifest=\"" + xmlEscape(stem) +
                                ".tvm\">\n" + resource + "  </animation>\n</resources>\n";
        if (!writeFile(stem + "_resource.xml", std::vector<uint8_t>(xml.begin(), xml.end()))) {
            discard();
            return false;
        }
    }
    for (const auto& w : written) {
        fs::rename(w.first, w.second, ec);
        if (ec) {
            errors.push_back(w.second + ": cannot be written (" + ec.message() + ")");
            discard();
            return false;
        }
    }
    return true;
}

} // namespace cvt
