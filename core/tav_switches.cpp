/*
 * Holds the converter's switch table and the helpers built on it. The command line looks rows up
 * by flag with findSwitch, other code by enum with switchRow, and switchesHelp prints every row in
 * table order, adding the range that switchRange derives from a row's value name and its lo and
 * hi. parseByteCount and isOneWord check the values whose rules are not a whole-number range:
 * --max-bytes against kMaxBudget, and ids that must pass on as one command-line word.
 */
#include "tav_switches.h"

#include "vid_tag.h"

namespace tav {

namespace {

// Rows without a value have null value and needs; lo and hi are 0 except for whole-number values,
// and --max-bytes keeps 0 because its limit is kMaxBudget. The -r row's bad text is built when the
// table is initialised, from VID_MAX_SIDE.
const SwitchRow kSwitches[] = {
    {Switch::Source, "-v", "FILE", "the source file",
     "the source: an animated GIF, APNG or WebP; a Lottie animation\n"
     "(.json, .tgs, .lottie; drawn at each screen's size); a video (MP4,\n"
     "MOV, MKV, WebM, AVI; read through ffmpeg); a PNG, JPEG or BMP picture;\n"
     "numbered PNGs (frame_%04d.png, or their folder); a Y4M clip; or\n"
     "raw I420 YUV (.yuv; the frame size from \"<W>x<H>\" in its name,\n"
     "else -r)",
     0, 0, ""},
    {Switch::Output, "-o", "DIR", "the output folder", "the output folder, created if missing", 0,
     0, ""},
    {Switch::Devices, "-d", "IDS", "the device ids",
     "the devices, by their SDK \"deviceId\", joined with ':'; \"all\":\n"
     "every device --list-devices lists",
     0, 0, ""},
    {Switch::Manifest, "-w", nullptr, nullptr,
     "also write the animation manifest <source name>.tvm", 0, 0, ""},
    {Switch::ResourceId, "-e", "ID", "the resource id",
     "also write <source name>_resource.xml, which declares the\n"
     "animation under this resource id (no spaces); needs -w",
     0, 0, "a resource id is one word, without spaces, tabs or line breaks"},
    {Switch::Alpha, "-a", "FILE", "the alpha file",
     "alpha mask, Y4M or raw YUV: the luma of frame n is the\n"
     "alpha of frame n",
     0, 0, ""},
    {Switch::Quality, "-q", "1..3", "1, 2 or 3",
     "image quality: 1 Low, 2 Medium, 3 High (default); lower\n"
     "qualities give smaller files that stray further from the source",
     1, 3, "the image quality is 1, 2 or 3"},
    {Switch::Scaling, "-s", "1..3", "1, 2 or 3",
     "scaling: 1 nearest, 2 (default) bilinear, 3 high quality", 1, 3,
     "the scaling quality is 1, 2 or 3"},
    {Switch::FrameRate, "-f", "N", "a frame rate",
     "output frame rate (default: the source's own timing)", 1, 100,
     "the frame rate is 1 to 100 frames a second"},
    {Switch::ColourDepth, "-c", "1..6", "1 to 6",
     "bits per colour channel before the device's colours are chosen", 1, 6,
     "the colour depth is 1 to 6 bits a channel"},
    {Switch::Compression, "-p", "1..7", "1 to 7",
     "compression: 1 (default) simple blocks, fastest to decode; 2 to 7\n"
     "add multi-colour blocks (7 also sorted-raw blocks): smaller files\n"
     "that cost more to decode",
     1, 7, "the compression level is 1 to 7"},
    {Switch::Size, "-r", "WxH", "a size WxH",
     "output size; without it each device's screen size. The picture\n"
     "keeps its aspect ratio, centred, with transparent margins",
     1, VID_MAX_SIDE, "the size is WxH, each 1 to " + std::to_string(VID_MAX_SIDE)},
    {Switch::Jobs, "-j", "N", "a number of devices",
     "devices converted side by side (default: one per core); the files\n"
     "are the same whatever the number",
     1, 256, "the number of devices side by side is 1 to 256"},
    {Switch::MaxBytes, "--max-bytes", "N", "a number of bytes",
     "each device's file at most N bytes (N K: N x 1024, N M: N x\n"
     "1024 x 1024): the best quality, up to -q, whose file fits",
     0, 0, "the byte budget is 1 to 4294967295 bytes, with K or M for 1024 or 1024 x 1024"},
    {Switch::Sdk, "--sdk", "DIR", "the SDK folder",
     "the SDK folder (holding Devices/) or a device folder itself, in\n"
     "place of the SDK manager's location file; TAVISTO_SDK does the same",
     0, 0, ""},
    {Switch::ListDevices, "--list-devices", nullptr, nullptr,
     "list the devices it can convert: id, name, screen, pixel format,\n"
     "part numbers; nothing is converted",
     0, 0, ""},
    {Switch::All, "--all", nullptr, nullptr,
     "with --list-devices, also the devices it leaves out, and why", 0, 0, ""},
    {Switch::Quiet, "--quiet", nullptr, nullptr,
     "print nothing but errors: no progress, no closing table", 0, 0, ""},
    {Switch::Report, "--report", "FILE", "the report file",
     "after a successful run, also write what each device got as JSON\n"
     "(its folder created if missing):\n"
     "the source, the settings, the version, how the source's time\n"
     "became the file's, and per device its file, frames, bytes, bytes\n"
     "per frame, seen and pixel PSNR, banding and pack level",
     0, 0, ""},
    {Switch::Render, "--render", "FILE", "the animation file to render",
     "show a converted file without a window, as the preview does:\n"
     "decode every record for the device -d names and write them to\n"
     "-o FILE, an APNG (.apng: each record for its time) or a contact\n"
     "sheet (.png); the file must be made for that device's screen",
     0, 0, ""},
    {Switch::Version, "--version", nullptr, nullptr, "the program's version", 0, 0, ""},
};

} // namespace

const SwitchRow* switchTable(size_t& count) {
    // The count comes from the array's size, so a new row needs no change here.
    count = sizeof(kSwitches) / sizeof(kSwitches[0]);
    return kSwitches;
}

const SwitchRow& switchRow(Switch id) {
    for (const SwitchRow& s : kSwitches) {
        if (s.id == id) {
            return s;
        }
    }
    return kSwitches[0]; // every Switch has a row; a test holds the table to it
}

const SwitchRow* findSwitch(const std::string& word) {
    for (const SwitchRow& s : kSwitches) {
        // The whole word is compared, so "-q3" or "--max-bytes=4M" match no row.
        if (word == s.flag) {
            return &s;
        }
    }
    return nullptr;
}

bool parseByteCount(const std::string& text, unsigned long long& bytes) {
    size_t digits = 0;
    // The digits are taken first and all that follows must be a unit: "+5" or " 5" leave a unit
    // that is neither K nor M and fail.
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        digits++;
    }
    const std::string unit = text.substr(digits);
    unsigned long long scale = 1;
    if (unit == "K" || unit == "k") {
        scale = 1024;
    } else if (unit == "M" || unit == "m") {
        scale = 1024 * 1024;
    } else if (!unit.empty()) {
        return false;
    }
    // Ten digits are past the limit already; more could overflow.
    if (digits == 0 || digits > 10) {
        return false;
    }
    const unsigned long long n = std::stoull(text.substr(0, digits));
    // Dividing the limit rather than multiplying n keeps the test from overflowing: with M the
    // bound is 4294967295 / 1048576 = 4095, so "4095M" passes and "4096M" fails; "0K" fails on n
    // == 0.
    if (n == 0 || n > kMaxBudget / scale) {
        return false;
    }
    bytes = n * scale;
    return true;
}

std::string switchesHelp() {
    std::string text;
    for (const SwitchRow& s : kSwitches) {
        // For a row with a value the head is two spaces, the flag, a space and the value name,
        // e.g. "  -v FILE".
        std::string head = std::string("  ") + s.flag + (s.value != nullptr ? " " : "") +
                           (s.value != nullptr ? s.value : "");
        // Long switches take a line of their own above their help.
        if (head.size() > 12) {
            // Help starts in column 13: "  -v FILE" (9 characters) is padded to 13, while "
            // --max-bytes N" (15) ends its line and its help starts on the next one, under the
            // others.
            head += "\n";
            head.append(13, ' ');
        } else {
            head.resize(13, ' ');
        }
        std::string help = s.help;
        const std::string range = switchRange(s);
        if (!range.empty()) {
            help += "\n" + range;
        }
        // Each later line gets 13 spaces; stepping 14 moves past the inserted newline and spaces,
        // so the same line break is not found again.
        for (size_t at = 0; (at = help.find('\n', at)) != std::string::npos; at += 14) {
            help.replace(at, 1, "\n             ");
        }
        text += head + help + "\n";
    }
    return text + "  --help     this text\n";
}

std::string switchRange(const SwitchRow& row) {
    // --max-bytes needs its own text because its row keeps lo and hi at 0 and its limit does not
    // fit an int.
    if (row.id == Switch::MaxBytes) {
        return "N: 1 to " + std::to_string(kMaxBudget) + " bytes";
    }
    // Of the table's rows this leaves -f ("N: 1 to 100"), -j ("N: 1 to 256") and -r; -q, -s, -c
    // and -p name their range in the value itself, such as "1..3".
    if (row.value == nullptr || row.hi <= 0 ||
        std::string(row.value).find("..") != std::string::npos) {
        return "";
    }
    const std::string span = std::to_string(row.lo) + " to " + std::to_string(row.hi);
    if (row.id == Switch::Size) {
        return "W and H: " + span + " each";
    }
    return std::string(row.value) + ": " + span;
}

const char* version() {
    return TAVISTO_VERSION;
}

bool isOneWord(const std::string& value) {
    if (value.empty()) {
        return false;
    }
    for (const char ch : value) {
        // The cast to unsigned char leaves bytes from 0x80 up, as in UTF-8 text, accepted, while
        // space, every control byte below it and DEL are rejected: "res id" fails, "res_id"
        // passes.
        if ((unsigned char)ch <= ' ' || ch == 0x7f) {
            return false;
        }
    }
    return true;
}

} // namespace tav
