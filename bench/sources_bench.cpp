// Every kind of source, end to end: fixtures made here with ffmpeg,
// img2webp and hand-written Lottie JSON (the recipes the tests use), each
// read by the converter and coded for a 16-bit 454x454 and an RGB332
// 240x240 screen, then measured against that kind's independent decode
// scaled to the screen: ffmpeg's own for video, pictures, sequences and GIF;
// ImageMagick's for WebP. Lottie has no second renderer here, so it is
// measured against rlottie drawn once at the file's own size and scaled:
// what rasterising first would give. Peak memory is tavisto-convert's,
// converting for the 16-bit screen.
// Usage: sources_bench WORK_FOLDER (from the repository's root)
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "cvt_convert.h"

namespace {

std::string gWork;

bool run(const std::string& cmd) {
    return system(cmd.c_str()) == 0;
}

std::string capture(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) {
        return out;
    }
    char buf[65536];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, p)) > 0) {
        out.append(buf, got);
    }
    pclose(p);
    return out;
}

std::string ff(const std::string& args, const std::string& name) {
    const std::string path = gWork + "/" + name;
    if (!run("ffmpeg -v error -y " + args + " '" + path + "'")) {
        fprintf(stderr, "ERROR: ffmpeg could not make %s\n", name.c_str());
        exit(1);
    }
    return path;
}

// A moving ball and a turning square over a gradient, 2 s at 10 frames a
// second; shapes drawn sharp at any size.
std::string lottie() {
    return R"({"v":"5.7.0","fr":10,"ip":0,"op":20,"w":200,"h":200,"layers":[)"
           R"({"ty":4,"ip":0,"op":20,"st":0,"ks":{"o":{"a":0,"k":100},"r":{"a":1,"k":[)"
           R"({"t":0,"s":[0],"e":[90],"i":{"x":[1],"y":[1]},"o":{"x":[0],"y":[0]}},{"t":20,)"
           R"("s":[90]}]},"p":{"a":1,"k":[{"t":0,"s":[40,100],"e":[160,100],"i":{"x":[1],)"
           R"("y":[1]},"o":{"x":[0],"y":[0]}},{"t":20,"s":[160,100]}]},"a":{"a":0,"k":[0,0]},)"
           R"("s":{"a":0,"k":[100,100]}},"shapes":[{"ty":"rc","p":{"a":0,"k":[0,0]},"s":{"a":0,)"
           R"("k":[50,50]},"r":{"a":0,"k":6}},{"ty":"st","c":{"a":0,"k":[1,1,1,1]},"o":{"a":0,)"
           R"("k":100},"w":{"a":0,"k":3}},{"ty":"fl","c":{"a":0,"k":[0.9,0.2,0.1,1]},"o":{"a":0,)"
           R"("k":100}}]},{"ty":4,"ip":0,"op":20,"st":0,"ks":{"o":{"a":0,"k":100},"r":{"a":0,)"
           R"("k":0},"p":{"a":0,"k":[100,100]},"a":{"a":0,"k":[0,0]},"s":{"a":0,"k":[100,100]}},)"
           R"("shapes":[{"ty":"el","p":{"a":0,"k":[0,0]},"s":{"a":0,"k":[190,190]}},{"ty":"gf",)"
           R"("o":{"a":0,"k":100},"t":2,"s":{"a":0,"k":[0,0]},"e":{"a":0,"k":[95,0]},"g":{"p":2,)"
           R"("k":{"a":0,"k":[0,0.1,0.3,0.8,1,0,0.05,0.2]}}}]}]})";
}

struct Kind {
    std::string name, path;
    std::string decode; // the independent decode's command, raw RGBA to stdout; "" for Lottie
};

bool alphaAnywhere(const std::vector<cvt::Image>& frames) {
    for (const cvt::Image& f : frames) {
        for (size_t i = 3; i < f.rgba.size(); i += 4) {
            if (f.rgba[i] < tav::kOpaqueAlpha) {
                return true;
            }
        }
    }
    return false;
}

long peakKb(const std::string& path) {
    const std::string out = capture(
        "{ /usr/bin/time -f '%M' build/release/bin/tavisto-convert -v '" + path + "' -o '" + gWork +
        "/out' -d vantorpro2 --sdk sample-sdk --quiet >/dev/null; } "
        "2>&1 | tail -n 1");
    return atol(out.c_str());
}

const char kRaw[] = " -fps_mode passthrough -f rawvideo -pix_fmt rgba -";

// Every kind of source, made in the work folder from the same moving
// picture (with a clear circle where the kind has alpha). Empty when a tool
// fails.
std::vector<Kind> makeSources() {
    const std::string moving = "-f lavfi -i testsrc2=s=320x240:r=25 -frames:v 50 ";
    const std::string clear = "-f lavfi -i testsrc2=s=320x240:r=25 -frames:v 50 -vf "
                              "\"format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':"
                              "a='if(lt(hypot(X-160,Y-120),100),255,0)'\" ";
    mkdir((gWork + "/seq").c_str(), 0755);
    ff(moving, "seq/frame_%04d.png");
    { std::ofstream(gWork + "/anim.json") << lottie(); }
    std::string list;
    for (int n = 1; n <= 10; n++) {
        char name[64];
        snprintf(name, sizeof name, "seq/frame_%04d.png", n * 5);
        list += " -d 200 '" + gWork + "/" + name + "'";
    }
    if (!run("img2webp -loop 0 -lossless" + list + " -o '" + gWork + "/anim.webp' >/dev/null")) {
        fprintf(stderr, "ERROR: img2webp failed\n");
        return {};
    }
    const std::string raw = kRaw;
    return {
        {"GIF", ff(moving, "anim.gif"), ""},
        {"MP4 (H.264, BT.709)",
         ff(moving + "-c:v libx264 -crf 18 -pix_fmt yuv420p -colorspace bt709 "
                     "-color_primaries bt709 -color_trc bt709 -vf scale=out_color_matrix=bt709",
            "anim.mp4"),
         ""},
        {"MOV (ProRes 4444, alpha)", ff(clear + "-c:v prores_ks -profile:v 4444", "anim.mov"), ""},
        {"WebM (VP9, alpha)", ff(clear + "-c:v libvpx-vp9 -pix_fmt yuva420p", "anim.webm"),
         "ffmpeg -v error -c:v libvpx-vp9 -i '" + gWork + "/anim.webm'" + raw},
        {"APNG", ff(clear + "-plays 0", "anim.apng"), ""},
        {"PNG sequence", gWork + "/seq/frame_%04d.png",
         "ffmpeg -v error -framerate 25 -i '" + gWork + "/seq/frame_%04d.png'" + raw},
        {"PNG picture", ff(clear + "-frames:v 1 -update 1", "still.png"), ""},
        {"JPEG picture", ff(moving + "-frames:v 1 -update 1", "still.jpg"), ""},
        {"animated WebP", gWork + "/anim.webp",
         "convert '" + gWork + "/anim.webp' -coalesce rgba:-"},
        {"Lottie", gWork + "/anim.json", "-"},
    };
}

// The kind's own decoder's frames, at our frames' size. False (with the
// row printed) when it gives another count.
bool referenceFrames(const Kind& k, const cvt::Clip& ours, cvt::Clip& theirs) {
    const int w = ours.frames[0].width, h = ours.frames[0].height;
    theirs.delaysMs = ours.delaysMs;
    if (k.decode == "-") {
        theirs.frames = ours.frames; // drawn at its own size
        return true;
    }
    const std::string cmd =
        k.decode.empty() ? "ffmpeg -v error -i '" + k.path + "'" + kRaw : k.decode;
    const std::string bytes = capture(cmd);
    const size_t frameBytes = (size_t)w * h * 4;
    for (size_t at = 0; at + frameBytes <= bytes.size(); at += frameBytes) {
        cvt::Image f(w, h);
        std::copy(bytes.begin() + (long)at, bytes.begin() + (long)(at + frameBytes),
                  f.rgba.begin());
        theirs.frames.push_back(std::move(f));
    }
    if (theirs.frames.size() != ours.frames.size()) {
        printf("%-26s the reference decoded %zu frames, ours %zu\n", k.name.c_str(),
               theirs.frames.size(), ours.frames.size());
        return false;
    }
    return true;
}

// Alpha: the share of pixels whose opacity both decodes agree on.
std::string alphaKept(const cvt::Clip& ours, const cvt::Clip& theirs) {
    if (!alphaAnywhere(theirs.frames)) {
        return "no alpha";
    }
    size_t same = 0, all = 0;
    for (size_t f = 0; f < ours.frames.size(); f++) {
        for (size_t i = 3; i < ours.frames[f].rgba.size(); i += 4, all++) {
            same += (ours.frames[f].rgba[i] >= tav::kOpaqueAlpha) ==
                    (theirs.frames[f].rgba[i] >= tav::kOpaqueAlpha);
        }
    }
    char text[32];
    snprintf(text, sizeof text, "yes (%.2f%%)", 100.0 * same / all);
    return text;
}

// A kind's row: read, coded at High for two screens, and measured against
// its own decoder.
void kindRow(const Kind& k) {
    cvt::Settings s;
    s.sourcePath = k.path;
    cvt::Clip ours;
    std::string error;
    if (!cvt::readSource(s, ours, error)) {
        printf("%-26s ERROR: %s\n", k.name.c_str(), error.c_str());
        return;
    }
    cvt::Clip theirs;
    if (!referenceFrames(k, ours, theirs)) {
        return;
    }
    long totalMs = 0;
    for (int d : ours.delaysMs) {
        totalMs += d;
    }
    double seen[2], pixel[2];
    const struct {
        cvt::PixelKind kind;
        int bpp, side;
    } screens[] = {{cvt::PixelKind::Palette16, 16, 454}, {cvt::PixelKind::Rgb332, 8, 240}};
    for (int i = 0; i < 2; i++) {
        cvt::TargetDevice d;
        d.id = "screen";
        d.kind = screens[i].kind;
        d.bitsPerPixel = screens[i].bpp;
        d.width = d.height = screens[i].side;
        cvt::Settings coded;
        coded.quality = 3;
        // Lottie is drawn at the screen's size; the reference is not.
        cvt::Clip drawn;
        cvt::openSource(s, drawn, error);
        const cvt::DeviceAnimation anim = cvt::encode(drawn, d, coded, [](int, int) {});
        const tav::Fidelity f = cvt::fileFidelity(theirs, anim, d.kind, cvt::Scaling::Bilinear);
        seen[i] = f.seenPsnr();
        pixel[i] = f.pixelPsnr();
    }
    printf("%-26s %6zu %8.2fs %-14s %7.2f %7.2f | %7.2f %7.2f %5ld MB\n", k.name.c_str(),
           ours.count(), totalMs / 1000.0, alphaKept(ours, theirs).c_str(), seen[0], pixel[0],
           seen[1], pixel[1], peakKb(k.path) / 1024);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: sources_bench WORK_FOLDER\n");
        return 2;
    }
    gWork = argv[1];
    mkdir(gWork.c_str(), 0755);
    const std::vector<Kind> kinds = makeSources();
    if (kinds.empty()) {
        return 1;
    }
    printf("Every kind of source: read, coded at High, and measured against the kind's own\n"
           "decoder scaled to the screen (Lottie: rlottie at the file's size, then scaled).\n"
           "seen/PSNR dB: 16-bit 454x454 | RGB332 240x240; memory: tavisto-convert's peak.\n");
    printf("%-26s %6s %9s %-14s %7s %7s | %7s %7s %8s\n", "kind", "frames", "duration",
           "alpha kept", "seen", "PSNR", "seen", "PSNR", "memory");
    for (const Kind& k : kinds) {
        kindRow(k);
    }
    return 0;
}
