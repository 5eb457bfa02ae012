/*
 * Decodes every record of a converted animation file with the platform's own decoder and packs the
 * resulting pictures as PNG bytes. renderFile mounts the file's folder as volume 0 and checks the
 * file's header against the device. It then plays the file, and the collect callback gathers each
 * shown frame as RGBA into a RenderedFile. writeRendered turns a RenderedFile into either an APNG
 * (via apng) or a single-picture contact sheet, both built on header() and packed(), and writes it
 * out.
 */
#include "cvt_render.h"

#include <sys/stat.h>
#include <zlib.h>

#include <cmath>
#include <fstream>
#include <memory>

#include "cvt_apng.h"
#include "cvt_pass.h"
#include "GFS_pub.h"
#include "GFS_pub_posix.h"
#include "TSK_pub.h"
#include "UFS_pub.h"
#include "vid_host_device.h"
#include "VID_pub.h"

namespace cvt {

// The limit is 2^30 bytes. At 240x240 a record takes 230,400 RGBA bytes, so at most 4,660 records
// pass the check in renderFile.
const uint64_t kMaxRenderedBytes = 1ull << 30;

namespace {

std::u32string utf32(const std::string& utf8) {
    std::u32string out;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char c = (unsigned char)utf8[i];
        // The lead byte alone sets the sequence length, and its payload bits are masked out. For
        // "é" (C3 A9), the length is 2 and 0x03 << 6 | 0x29 gives U+00E9.
        const size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t point = length == 1   ? c
                         : length == 2 ? (c & 0x1F)
                         : length == 3 ? (c & 0x0F)
                                       : (c & 0x07);
        // The i + k bound stops at the string's end, so a sequence cut short keeps only the bits
        // it has.
        for (size_t k = 1; k < length && i + k < utf8.size(); k++) {
            point = point << 6 | ((unsigned char)utf8[i + k] & 0x3F);
        }
        out += point;
        i += length;
    }
    return out;
}

// The platform's file system, with the file's folder as volume 0, for as
// long as the file is read.
class MountedFolder {
public:
    bool mount(const std::string& folder) {
        TSK_pwrp();
        GFS_pwrp();
        // mUp is set before the mount is tried, so the destructor still calls GFS_pwrdn when
        // GFS_mount_posix fails.
        mUp = true;
        const std::u32string root = utf32(folder);
        return GFS_mount_posix(0, 0, (const unichar_t*)root.c_str()) == GFS_OK;
    }
    ~MountedFolder() {
        if (mUp) {
            GFS_pwrdn();
        }
    }

private:
    bool mUp = false;
};

// This is the state collect() reaches through host.dev.user_data. renderFile sizes rgb at 3 bytes
// a pixel and alpha at 1 before playback starts.
struct Collector {
    VID_host_device_t host;
    RenderedFile* out;
    std::vector<uint8_t> rgb, alpha;
};

void collect(uint32 frame, void* user) {
    Collector& c = *static_cast<Collector*>(user);
    // VID_bitmap_shown fills rgb and alpha from the host's frame bitmap. These are then
    // interleaved as R, G, B, A for each pixel.
    VID_bitmap_shown(&c.host.dev.frame_bm, c.rgb.data(), c.alpha.data());
    std::vector<uint8_t> rgba(c.alpha.size() * 4);
    for (size_t i = 0; i < c.alpha.size(); i++) {
        rgba[4 * i] = c.rgb[3 * i];
        rgba[4 * i + 1] = c.rgb[3 * i + 1];
        rgba[4 * i + 2] = c.rgb[3 * i + 2];
        rgba[4 * i + 3] = c.alpha[i];
    }
    // frames grows to frame + 1 whenever needed, so each record is stored at the index the decoder
    // gives it; a repeated index replaces the earlier picture.
    if (c.out->frames.size() <= frame) {
        c.out->frames.resize((size_t)frame + 1);
    }
    c.out->frames[frame] = std::move(rgba);
}

// This is installed as cancel_cb and answers 0 for every timestamp.
boolean keepGoing(VID_playback_timestamp_t*, void*) {
    return 0;
}

void putBe16(std::string& out, uint16_t v) {
    out += (char)(v >> 8);
    out += (char)v;
}

// One RGBA picture's image data: rows without a filter, packed.
bool packed(const std::vector<uint8_t>& rgba, int width, int height, std::string& out) {
    std::string raw;
    // Each row is one filter byte (0, none) followed by width × 4 bytes, so a row 3 pixels wide
    // takes 13 bytes.
    raw.reserve((size_t)height * (1 + (size_t)width * 4));
    for (int y = 0; y < height; y++) {
        raw += '\0';
        raw.append((const char*)&rgba[(size_t)y * width * 4], (size_t)width * 4);
    }
    // compressBound gives zlib's largest possible output for this input. The buffer is cut to the
    // real size after compress2 at level 9.
    uLongf size = compressBound((uLong)raw.size());
    out.assign(size, '\0');
    if (compress2((Bytef*)&out[0], &size, (const Bytef*)raw.data(), (uLong)raw.size(), 9) != Z_OK) {
        return false;
    }
    out.resize(size);
    return true;
}

std::string header(int width, int height) {
    std::string ihdr;
    appendBe32(ihdr, (uint32_t)width);
    appendBe32(ihdr, (uint32_t)height);
    ihdr += std::string("\x08\x06\0\0\0", 5); // 8 bits, RGBA, not interlaced
    std::string out((const char*)kPngSignature, 8);
    appendPngChunk(out, "IHDR", ihdr);
    return out;
}

bool apng(const RenderedFile& f, std::string& out) {
    out = header(f.width, f.height);
    std::string control;
    appendBe32(control, (uint32_t)f.frames.size());
    // The second acTL field is the number of plays: 0 repeats forever and 1 plays once.
    appendBe32(control, f.loops ? 0 : 1);
    appendPngChunk(out, "acTL", control);
    // One counter numbers fcTL and fdAT chunks together. With three records the order is fcTL 0,
    // IDAT, fcTL 1, fdAT 2, fcTL 3, fdAT 4.
    uint32_t sequence = 0;
    for (size_t i = 0; i < f.frames.size(); i++) {
        std::string frame;
        appendBe32(frame, sequence++);
        appendBe32(frame, (uint32_t)f.width);
        appendBe32(frame, (uint32_t)f.height);
        appendBe32(frame, 0);
        appendBe32(frame, 0);
        // The delay is msPerFrame over 1000 seconds, so 40 ms is written as 40/1000.
        putBe16(frame, (uint16_t)f.msPerFrame); // the delay, in thousandths
        putBe16(frame, 1000);
        frame += std::string("\0\0", 2); // nothing disposed; the source replaces
        appendPngChunk(out, "fcTL", frame);
        std::string data;
        if (!packed(f.frames[i], f.width, f.height, data)) {
            return false;
        }
        // The first record's data goes in IDAT, which makes it the picture a viewer without APNG
        // support shows.
        if (i == 0) {
            appendPngChunk(out, "IDAT", data);
        } else {
            std::string numbered;
            appendBe32(numbered, sequence++);
            appendPngChunk(out, "fdAT", numbered + data);
        }
    }
    appendPngChunk(out, "IEND", "");
    return true;
}

bool contactSheet(const RenderedFile& f, std::string& out) {
    const int count = (int)f.frames.size();
    // The grid is as near to square as the count allows. For example, 10 records give 4 columns
    // and 3 rows, so the sheet is 4 × (width + 1) − 1 pixels wide.
    const int columns = std::max(1, (int)std::ceil(std::sqrt((double)count)));
    const int rows = (count + columns - 1) / columns;
    const int width = columns * (f.width + 1) - 1, height = rows * (f.height + 1) - 1;
    // The sheet starts as all zeros, so the one-pixel gaps and any unused cells are transparent.
    std::vector<uint8_t> sheet((size_t)width * height * 4, 0);
    for (int n = 0; n < count; n++) {
        const int x0 = n % columns * (f.width + 1), y0 = n / columns * (f.height + 1);
        for (int y = 0; y < f.height; y++) {
            memcpy(&sheet[((size_t)(y0 + y) * width + x0) * 4],
                   &f.frames[n][(size_t)y * f.width * 4], (size_t)f.width * 4);
        }
    }
    out = header(width, height);
    std::string data;
    if (!packed(sheet, width, height, data)) {
        return false;
    }
    appendPngChunk(out, "IDAT", data);
    appendPngChunk(out, "IEND", "");
    return true;
}

bool endsWith(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

} // namespace

bool renderFile(const std::string& path, const TargetDevice& device, RenderedFile& out,
                std::string& error) {
    // The output is reset first, so a call that fails leaves no pictures from an earlier call.
    out = RenderedFile();
    struct stat st;
    // Only a regular file gets past this check; a folder or any other kind of entry is reported as
    // missing.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error = path + ": no such animation file";
        return false;
    }
    const size_t slash = path.rfind('/');
    // The folder keeps its trailing slash, and a bare name is looked up in ".".
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // mounted lives until renderFile returns, so both opens below go through volume 0.
    MountedFolder mounted;
    if (!mounted.mount(folder)) {
        error = path + ": its folder cannot be read";
        return false;
    }
    const std::u32string volumePath = U"0:/" + utf32(name);
    auto open = [&]() { return UFS_open((const unichar_t*)volumePath.c_str(), UFS_O_READ); };
    UFS_file_hndl_type fh = open();
    VID_header_t header;
    const bool read = UFS_fh_is_valid(fh) && VID_read_header(fh, &header);
    if (UFS_fh_is_valid(fh)) {
        UFS_close(fh);
    }
    // VID_header_fits is given the size reported by stat, to check the header against the file's
    // real size.
    if (!read || !VID_header_fits(&header, (uint64)st.st_size)) {
        error = path + ": not an animation file (or a damaged one)";
        return false;
    }
    const int bits = tav::bitsOf(device.kind);
    if (header.device_bpp != bits) {
        error = path + ": made for a screen of " + std::to_string(header.device_bpp) +
                " bits a pixel; " + device.id + " has " + std::to_string(bits);
        return false;
    }
    // The depth alone cannot tell RGB332 from ARGB2222; the bits a channel
    // the converter wrote beside it can.
    uint8_t want[3];
    channelBits(device.kind, want);
    if (header.bits_per_pixel_0 != want[0] || header.bits_per_pixel_1 != want[1] ||
        header.bits_per_pixel_2 != want[2]) {
        error = path + ": made for a screen of another pixel kind than " + device.id + "'s (" +
                tav::pixelKindName(device.kind) + ")";
        return false;
    }
    // A picture smaller than the screen is allowed; only a picture wider or taller than the screen
    // is refused.
    if (header.img_width > device.width || header.img_height > device.height) {
        error = path + ": made for a larger screen (" + std::to_string(header.img_width) + "x" +
                std::to_string(header.img_height) + ") than " + device.id + "'s (" +
                std::to_string(device.width) + "x" + std::to_string(device.height) + ")";
        return false;
    }
    // All records are held at once, so their total RGBA size (records × width × height × 4) is
    // capped before any decoding starts.
    if ((uint64_t)header.size * header.img_width * header.img_height * 4 > kMaxRenderedBytes) {
        error = path + ": too many records to render at once (" + std::to_string(header.size) + ")";
        return false;
    }
    Collector c;
    c.out = &out;
    VID_host_device_init(
        &c.host, header.img_width, header.img_height, header.device_bpp,
        VID_pixel_format(header.device_bpp, device.kind == tav::PixelKind::Rgb332));
    c.rgb.resize((size_t)header.img_width * header.img_height * 3);
    c.alpha.resize((size_t)header.img_width * header.img_height);
    c.host.dev.user_data = &c;
    c.host.dev.cancel_cb = keepGoing;
    c.host.dev.frame_updt_cb = collect;
    fh = open();
    const VID_rcode rc = VID_play_video_file_from_frame(0, 0, 0, fh, &c.host.dev);
    if (UFS_fh_is_valid(fh)) {
        UFS_close(fh);
    }
    // A run that succeeds must still have produced exactly header.size records, or the file counts
    // as damaged.
    if (rc != VID_SUCCESS || out.frames.size() != header.size) {
        error = path + ": the file is damaged (" + std::to_string(out.frames.size()) + " of " +
                std::to_string(header.size) + " records decoded)";
        return false;
    }
    out.width = header.img_width;
    out.height = header.img_height;
    out.msPerFrame = header.ms_per_frame;
    out.loops = header.looping_video != 0;
    return true;
}

bool writeRendered(const std::string& path, const RenderedFile& file, std::string& error) {
    std::string bytes;
    bool made = false;
    // The extension picks the format, and the whole output is built in memory before the file is
    // opened. A bad name or a packing failure therefore creates no file at all.
    if (endsWith(path, ".apng")) {
        made = apng(file, bytes);
    } else if (endsWith(path, ".png")) {
        made = contactSheet(file, bytes);
    } else {
        error = path + ": --render writes an APNG (.apng) or a contact sheet (.png)";
        return false;
    }
    if (!made) {
        error = path + ": the pictures could not be packed";
        return false;
    }
    std::ofstream f(path, std::ios::binary);
    // The flush is checked as well, so a failure to write out buffered bytes is reported too.
    if (!f.write(bytes.data(), (std::streamsize)bytes.size()) || !f.flush()) {
        error = path + ": cannot be written";
        return false;
    }
    return true;
}

} // namespace cvt
