// Writes the readers' seed corpora: small valid inputs of every kind, one
// folder per fuzz target. Usage: reader_fuzz_seeds <directory>
#include <sys/stat.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "cvt_convert.h"
#include "cvt_dotlottie.h"
#include "fuzz_support.h"
#include "gif_writer.h"
#include "png_writer.h"
#include "zip_writer.h"

namespace {

std::string gRoot;

void put(const std::string& target, const std::string& name, const std::string& bytes) {
    const std::string dir = gRoot + "/" + target;
    mkdir(dir.c_str(), 0755);
    writeInput(dir + "/" + name, (const uint8_t*)bytes.data(), bytes.size());
}

std::string readAll(const std::string& path) {
    std::string out;
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr) {
        abort();
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
        out.append(buf, n);
    }
    fclose(f);
    return out;
}

// 16-bit APNGs: frames blended over the first, one of them beside it.
void apngs() {
    put("apng", "blend.apng",
        apng16(8, 4,
               {{{0, 0, 8, 4}, {65535, 0, 0, 65535}},
                {{0, 0, 4, 4}, {0, 65535, 0, 32768}},
                {{4, 2, 4, 2}, {0, 0, 65535, 65535}}}));
    put("apng", "still.png", apng16(3, 3, {{{0, 0, 3, 3}, {1, 2, 3, 4}}}));
}

void gifs() {
    const std::vector<GifColour> palette = {{0, 0, 0}, {250, 20, 20}, {20, 250, 20}, {0, 0, 250}};
    GifFrame full;
    full.width = 6, full.height = 5;
    for (int i = 0; i < 30; i++) {
        full.indices.push_back((uint8_t)(i % 4));
    }
    GifFrame patch;
    patch.left = 2, patch.top = 1, patch.width = 3, patch.height = 3;
    patch.indices = {1, 2, 3, 0, 1, 2, 3, 0, 1};
    patch.disposal = 2;
    patch.transparent = 0;
    GifFrame restore = patch;
    restore.disposal = 3;
    restore.interlaced = true;
    const std::string tmp = gRoot + "/seed.gif";
    writeGif(tmp, 6, 5, palette, {full, patch, restore}, 0);
    put("gif", "disposal.gif", readAll(tmp));
    writeGif(tmp, 6, 5, palette, {full}, -1);
    put("gif", "still.gif", readAll(tmp));
    remove(tmp.c_str());
    std::vector<int> indices;
    for (int i = 0; i < 300; i++) {
        indices.push_back(i / 7 % 4);
    }
    put("gif", "wide-codes.gif", lzwGif(20, 15, palette, indices, 10));
}

void yuv() {
    // Mode byte (0 Y4M, 1 raw, 2 alpha mask), then the raw size bytes.
    put("yuv", "clip.y4m",
        std::string("\0\0\0", 3) + "YUV4MPEG2 W4 H2 F25:1 C444\n" + "FRAME\n" +
            std::string(24, '\x80') + "FRAME\n" + std::string(24, '\x40'));
    put("yuv", "c420.y4m",
        std::string("\0\0\0", 3) + "YUV4MPEG2 W4 H2 F30000:1001 C420jpeg\n" + "FRAME\n" +
            std::string(12, '\x90'));
    put("yuv", "raw.yuv", std::string("\x01\x03\x01", 3) + std::string(24, '\x70'));
    put("yuv", "alpha.y4m",
        std::string("\x02\0\0", 3) + "YUV4MPEG2 W4 H2 Cmono\n" + "FRAME\n" +
            std::string(8, '\xFF') + "FRAME\n" + std::string(8, '\0'));
}

void devices() {
    put("device", "watch.json",
        R"({"deviceId":"watch","displayName":"Watch","worldWidePartNumber":"100-Q1041-00",
"bitsPerPixel":8,"pixelFormat":"RGB332","resolution":{"width":240,"height":240},
"partNumbers":[{"number":"100-Q1041-00","orbiskVersion":"3.2.0"}]})");
    put("device", "mono.json",
        R"({"deviceId":"mono","displayName":"Mono","worldWidePartNumber":"100-Q1530-00",
"bitsPerPixel":1,"resolution":{"width":176,"height":176}})");
}

void projects() {
    put("project", "manifest.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<ob:manifest xmlns:ob="http://example.com/ob">
  <!-- a project -->
  <ob:application id="app" entry="Main">
    <ob:products>
      <ob:product id="watch"/>
      <ob:product id="mono"/>
    </ob:products>
    <ob:permissions><ob:uses-permission id="Sensor"/></ob:permissions>
  </ob:application>
</ob:manifest>
)");
    // Nesting whose closings hide in an entity (the reported file had
    // 200,000 levels; a thousand keep the seed small and pass any bound).
    std::string closings, openings;
    for (int n = 0; n < 1000; n++) {
        closings += "</a>";
        openings += "<a>";
    }
    put("project", "entity_nesting.xml",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE ob:manifest [<!ENTITY c \"" +
            closings + "\">]><ob:manifest>" + openings + "&c;</ob:manifest>\n");
}

void manifests() {
    put("manifest", "clip.tvm",
        "# Tavisto animation manifest\n"
        "# Video file: /home/u/clip.gif\n"
        "# Output File Path: .\n"
        "# Animation resource id: Clip\n"
        "# Resolution: 120x100\n"
        "# Image Quality: 2\n"
        "# Frame Rate: 12\n"
        "# Color Depth: 5\n"
        "# Image Scaling Quality: 3\n"
        "# Compression Level: 4\n"
        "100-Q1041-00=clip_watch.bin\n"
        "100-Q1530-00=clip_mono.bin\n");
}

void animations() {
    cvt::Clip clip;
    for (int n = 0; n < 3; n++) {
        cvt::Image img(10, 6);
        for (int y = 0; y < 6; y++) {
            for (int x = 0; x < 10; x++) {
                uint8_t* px = img.at(x, y);
                px[0] = (uint8_t)(x * 25 + n * 40), px[1] = (uint8_t)(y * 40), px[2] = 90;
                px[3] = x == n ? 0 : 255;
            }
        }
        clip.frames.push_back(img);
        clip.delaysMs.push_back(50);
    }
    clip.looping = true;
    const struct {
        cvt::PixelKind kind;
        int bpp;
        const char* name;
    } kinds[] = {{cvt::PixelKind::Palette16, 16, "palette"},
                 {cvt::PixelKind::Rgb332, 8, "rgb332"},
                 {cvt::PixelKind::Argb2222, 8, "argb2222"},
                 {cvt::PixelKind::Mono, 1, "mono"}};
    for (const auto& k : kinds) {
        for (int compression : {1, 7}) {
            cvt::TargetDevice d;
            d.id = k.name;
            d.kind = k.kind;
            d.bitsPerPixel = k.bpp;
            d.width = 10, d.height = 6;
            cvt::Settings s;
            s.compression = compression;
            const cvt::DeviceAnimation a = cvt::encode(clip, d, s, [](int, int) {});
            // The last byte picks RGB332 for 8-bit files.
            std::string bytes(a.file.begin(), a.file.end());
            put("animation", std::string(k.name) + "_p" + std::to_string(compression) + ".bin",
                bytes);
        }
    }
}

// Two small frames, animated, and a still picture.
void webps() {
    WebPAnimEncoderOptions options;
    WebPAnimEncoderOptionsInit(&options);
    WebPAnimEncoder* enc = WebPAnimEncoderNew(6, 4, &options);
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = 1;
    for (int n = 0; n < 2; n++) {
        WebPPicture pic;
        WebPPictureInit(&pic);
        pic.use_argb = 1;
        pic.width = 6;
        pic.height = 4;
        WebPPictureAlloc(&pic);
        for (int i = 0; i < 24; i++) {
            pic.argb[i] = (i < 12 ? 0xff000000u : 0x40000000u) | (uint32_t)(n * 90 + i * 5) << 8;
        }
        WebPAnimEncoderAdd(enc, &pic, n * 100, &config);
        WebPPictureFree(&pic);
    }
    WebPAnimEncoderAdd(enc, nullptr, 200, nullptr);
    WebPData data;
    WebPDataInit(&data);
    WebPAnimEncoderAssemble(enc, &data);
    put("webp", "anim.webp", std::string((const char*)data.bytes, data.size));
    WebPDataClear(&data);
    WebPAnimEncoderDelete(enc);
    uint8_t rgba[4 * 3 * 4];
    for (size_t i = 0; i < sizeof rgba; i++) {
        rgba[i] = (uint8_t)(i * 7);
    }
    uint8_t* still = nullptr;
    const size_t size = WebPEncodeLosslessRGBA(rgba, 4, 3, 16, &still);
    put("webp", "still.webp", std::string((const char*)still, size));
    WebPFree(still);
}

// A square moving over a small canvas, as text and packed as a .tgs.
void lotties() {
    const std::string square =
        R"({"v":"5.7.0","fr":10,"ip":0,"op":4,"w":20,"h":10,"layers":[{"ty":4,"ip":0,"op":4,)"
        R"("st":0,"ks":{"o":{"a":0,"k":100},"r":{"a":1,"k":[{"t":0,"s":[0]},{"t":4,"s":[90]}]},)"
        R"("p":{"a":1,"k":[{"t":0,"s":[2,5],"e":[18,5],"i":{"x":[1],"y":[1]},"o":{"x":[0],)"
        R"("y":[0]}},{"t":4,"s":[18,5]}]},"a":{"a":0,"k":[0,0]},"s":{"a":0,"k":[100,100]}},)"
        R"("shapes":[{"ty":"gr","it":[{"ty":"el","p":{"a":0,"k":[0,0]},"s":{"a":0,"k":[4,4]}},)"
        R"({"ty":"rc","p":{"a":0,"k":[1,1]},"s":{"a":0,"k":[3,3]},"r":{"a":0,"k":1}},)"
        R"({"ty":"st","c":{"a":0,"k":[0,0,1,1]},"o":{"a":0,"k":100},"w":{"a":0,"k":1}},)"
        R"({"ty":"fl","c":{"a":0,"k":[1,0,0,1]},"o":{"a":0,"k":50}},{"ty":"tr","p":{"a":0,)"
        R"("k":[0,0]},"a":{"a":0,"k":[0,0]},"s":{"a":0,"k":[100,100]},"r":{"a":0,"k":0},)"
        R"("o":{"a":0,"k":100}}]}]}]})";
    put("lottie", "square.json", square);
    const std::string tmp = gRoot + "/seed.tgs";
    gzFile gz = gzopen(tmp.c_str(), "wb");
    gzwrite(gz, square.data(), (unsigned)square.size());
    gzclose(gz);
    put("lottie", "square.tgs", readAll(tmp));
    remove(tmp.c_str());
    // The same as a .lottie container, beside a picture it embeds.
    const std::string zip = gRoot + "/seed.lottie";
    std::string picture = square;
    picture.insert(1, R"("assets":[{"id":"i","w":2,"h":2,"u":"/images/","p":"p.png"}],)");
    writeZip(zip, {{"manifest.json", R"({"version":"1","animations":[{"id":"sq"}]})"},
                   {"animations/sq.json", picture},
                   {"images/p.png", apng16(2, 2, {{{0, 0, 2, 2}, {1, 2, 3, 65535}}})}});
    put("lottie", "square.lottie", readAll(zip));
    remove(zip.c_str());
    // Precompositions shown by layers of others, a repeater, and an
    // embedded picture: what the growth limits count.
    const std::string shown = R"({"ty":0,"refId":"p0","w":20,"h":10,"ip":0,"op":4,"st":0,"ks":{}})";
    std::string nested = square;
    nested.insert(nested.find(R"("layers":[)") + 10, shown + ",");
    nested.insert(1, R"("assets":[{"id":"p0","layers":[{"ty":0,"refId":"p1","ip":0,"op":4,)"
                     R"("st":0,"ks":{}},{"ty":0,"refId":"p1","ip":0,"op":4,"st":0,"ks":{}}]},)"
                     R"({"id":"p1","layers":[{"ty":4,"ip":0,"op":4,"st":0,"ks":{},"shapes":[)"
                     R"({"ty":"rc","p":{"a":0,"k":[1,1]},"s":{"a":0,"k":[3,3]},"r":{"a":0,"k":0}},)"
                     R"({"ty":"rp","c":{"a":1,"k":[{"t":0,"s":[3]},{"t":4,"s":[5]}]},"o":{"a":0,)"
                     R"("k":0},"tr":{"ty":"tr","p":{"a":0,"k":[2,0]},"s":{"a":0,"k":[100,100]}}},)"
                     R"({"ty":"fl","c":{"a":0,"k":[0,1,0,1]},"o":{"a":0,"k":100}}]},)"
                     R"({"ty":2,"refId":"i","ip":0,"op":4,"st":0,"ks":{}}]},)"
                     R"({"id":"i","w":2,"h":2,"e":1,"p":"data:image/png;base64,)" +
                         cvt::base64(apng16(2, 2, {{{0, 0, 2, 2}, {1, 2, 3, 65535}}})) + R"("}],)");
    put("lottie", "nested.json", nested);
}

// What ffprobe says of a video, an APNG and a WebM with alpha.
void probes() {
    put("probe", "header.txt", "stream|codec_name=png|width=16000|height=16000\n");
    put("probe", "refused.txt",
        "[concat @ 0x55d0c0ffee00] Format not on whitelist 'mov,matroska,avi'\n"
        "/tmp/list.mp4: Invalid argument\n");
    put("probe", "rotated.txt",
        "stream|codec_name=h264|width=160|height=90|pix_fmt=yuv420p|side_data|rotation=-90\n"
        "frame|best_effort_timestamp_time=0.000000|pkt_duration_time=0.040000\n");
    put("probe", "video.txt",
        "frame|best_effort_timestamp_time=0.000000|pkt_duration_time=0.040000|side_data|\n\n"
        "frame|best_effort_timestamp_time=0.040000|pkt_duration_time=0.040000\n"
        "frame|best_effort_timestamp_time=N/A|pkt_duration_time=N/A\n"
        "stream|codec_name=h264|width=64|height=48|pix_fmt=yuv420p|color_range=tv|"
        "color_space=bt709|r_frame_rate=25/1\n");
    put("probe", "webm.txt",
        "frame|best_effort_timestamp_time=0.000000|pkt_duration_time=0.100000\n"
        "stream|codec_name=vp9|width=64|height=48|pix_fmt=yuv420p|color_range=tv|"
        "color_space=unknown|r_frame_rate=10/1|tag:alpha_mode=1\n");
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: reader_fuzz_seeds <directory>\n");
        return 2;
    }
    gRoot = argv[1];
    mkdir(gRoot.c_str(), 0755);
    gifs();
    apngs();
    yuv();
    devices();
    projects();
    manifests();
    animations();
    webps();
    lotties();
    probes();
    return 0;
}
