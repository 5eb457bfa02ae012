#include "test_clips.h"

namespace testclips {

std::string slowLottie() {
    return R"({"v":"5.7.0","fr":10,"ip":0,"op":10,"w":100,"h":100,"layers":[{"ty":4,"ip":0,)"
           R"("op":10,"st":0,"ks":{"o":{"a":0,"k":100},"r":{"a":0,"k":0},"p":{"a":0,)"
           R"("k":[50,50]},"a":{"a":0,"k":[0,0]},"s":{"a":0,"k":[100,100]}},"shapes":[{)"
           R"("ty":"gr","it":[{"ty":"rc","p":{"a":0,"k":[0,0]},"s":{"a":0,"k":[20,20]},)"
           R"("r":{"a":0,"k":0}},{"ty":"fl","c":{"a":0,"k":[1,0,0,1]},"o":{"a":0,"k":100}},)"
           R"({"ty":"rp","c":{"a":0,"k":60},"o":{"a":0,"k":0},"m":1,"tr":{"ty":"tr","p":{)"
           R"("a":0,"k":[1,1]},"a":{"a":0,"k":[0,0]},"s":{"a":0,"k":[900,900]},"r":{"a":0,)"
           R"("k":3},"so":{"a":0,"k":100},"eo":{"a":0,"k":100}}},{"ty":"tr","p":{"a":0,)"
           R"("k":[0,0]},"a":{"a":0,"k":[0,0]},"s":{"a":0,"k":[100,100]},"r":{"a":0,"k":0},)"
           R"("o":{"a":0,"k":100}}]}]}]})";
}

cvt::TargetDevice device(cvt::PixelKind kind, int width, int height, const std::string& id,
                         const std::string& partNumber) {
    cvt::TargetDevice d;
    d.id = id;
    d.partNumber = partNumber;
    d.kind = kind;
    d.bitsPerPixel = tav::bitsOf(kind);
    d.width = width;
    d.height = height;
    return d;
}

cvt::Clip painted(int w, int h, int frames, const Paint& paint, int delayMs) {
    cvt::Clip clip;
    for (int n = 0; n < frames; n++) {
        cvt::Image img(w, h);
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                paint(n, x, y, img.at(x, y));
            }
        }
        clip.frames.push_back(img);
        clip.delaysMs.push_back(delayMs);
    }
    return clip;
}

void writeConversion(Conversion& c, const cvt::Clip& clip, const std::vector<Target>& targets,
                     int width, int height, const std::string& settings, const std::string& extra) {
    std::string lines =
        "# Video file: clip.gif\n# Output File Path: .\n# Resolution: " + std::to_string(width) +
        "x" + std::to_string(height) + "\n" + settings;
    for (const Target& t : targets) {
        cvt::Settings s;
        s.framesPerSecond = t.fps;
        const cvt::DeviceAnimation anim =
            cvt::encode(clip, device(t.kind, width, height, t.id, t.part), s, [](int, int) {});
        writeFile(c.dir.file(std::string("clip_") + t.id + ".bin"),
                  std::string(anim.file.begin(), anim.file.end()));
        lines += std::string(t.part) + "=clip_" + t.id + ".bin\n";
        c.frames = (int)anim.decodedFrames.size();
    }
    writeFile(c.dir.file("clip.tvm"), lines + extra);
    c.manifest = c.dir.file("clip.tvm");
}

} // namespace testclips
