#include "cvt_options.h"

#include <stdlib.h>

#include "cvt_limits.h"

namespace cvt {

namespace {

bool parseInt(const std::string& text, int lo, int hi, int& out) {
    char* end = nullptr;
    const long v = strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || v < lo || v > hi) {
        return false;
    }
    out = (int)v;
    return true;
}

// Quotes around a value (as some callers leave them) are not part of it.
std::string unquoted(const std::string& v) {
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') {
        return v.substr(1, v.size() - 2);
    }
    return v;
}

// A switch that sets a whole number within a range.
bool setNumber(const std::string& v, int lo, int hi, int& field, bool& given) {
    given = parseInt(v, lo, hi, field);
    return given;
}

struct Option {
    const char* flag;
    const char* value; // as --help names it; null: the switch takes none
    const char* needs; // what a missing value should have been
    const char* help;  // lines after the first indented by the caller
    // Stores the value; false when it is not acceptable.
    bool (*apply)(const std::string& value, CommandLine& c);
    std::string bad; // the ending of the error for a bad value
};

const Option kOptions[] = {
    {"-v", "FILE", "the source file",
     "the source: an animated GIF, a Y4M clip, or raw I420 YUV\n"
     "(.yuv; the frame size from \"<W>x<H>\" in its name, else -r)",
     [](const std::string& v, CommandLine& c) { return c.settings.sourcePath = v, true; }, ""},
    {"-o", "DIR", "the output folder", "the output folder, created if missing",
     [](const std::string& v, CommandLine& c) { return c.settings.outputDir = v, true; }, ""},
    {"-d", "IDS", "the device ids", "the devices, by their SDK \"deviceId\", joined with ':'",
     [](const std::string& v, CommandLine& c) { return c.deviceList = v, true; }, ""},
    {"-w", nullptr, nullptr, "also write the animation manifest <source name>.tvm",
     [](const std::string&, CommandLine& c) { return c.settings.writeManifest = true; }, ""},
    {"-e", "ID", "the resource id",
     "also write <source name>_resource.xml, which declares the\n"
     "animation under this resource id (no spaces)",
     [](const std::string& v, CommandLine& c) { return c.settings.resourceId = v, true; }, ""},
    {"-a", "FILE", "the alpha file",
     "alpha mask, Y4M or raw YUV: the luma of frame n is the\n"
     "alpha of frame n",
     [](const std::string& v, CommandLine& c) { return c.settings.alphaPath = v, true; }, ""},
    {"-q", "1..3", "1, 2 or 3",
     "image quality: 1 Low, 2 Medium, 3 High (default); lower\n"
     "qualities give smaller files that stray further from the source",
     [](const std::string& v, CommandLine& c) {
         return setNumber(v, 1, 3, c.settings.quality, c.settings.qualitySet);
     },
     "the image quality is 1, 2 or 3"},
    {"-s", "1..3", "1, 2 or 3", "scaling: 1 nearest, 2 (default) bilinear, 3 high quality",
     [](const std::string& v, CommandLine& c) {
         int n = 0;
         const bool ok = setNumber(v, 1, 3, n, c.settings.scalingSet);
         c.settings.scaling = ok ? (Scaling)n : c.settings.scaling;
         return ok;
     },
     "the scaling quality is 1, 2 or 3"},
    {"-f", "N", "a frame rate", "output frame rate (default: the source's own timing)",
     [](const std::string& v, CommandLine& c) {
         return setNumber(v, 1, 100, c.settings.framesPerSecond, c.settings.fpsSet);
     },
     "the frame rate is 1 to 100 frames a second"},
    {"-c", "1..6", "1 to 6", "bits per colour channel before the device's colours are chosen",
     [](const std::string& v, CommandLine& c) {
         return setNumber(v, 1, 6, c.settings.channelBits, c.settings.depthSet);
     },
     "the colour depth is 1 to 6 bits a channel"},
    {"-p", "1..7", "1 to 7",
     "compression: 1 (default) simple blocks, fastest to decode; 2 to 7\n"
     "add multi-colour blocks (7 also sorted-raw blocks): smaller files\n"
     "that cost more to decode",
     [](const std::string& v, CommandLine& c) {
         return setNumber(v, 1, 7, c.settings.compression, c.settings.compressionSet);
     },
     "the compression level is 1 to 7"},
    {"-r", "WxH", "a size WxH",
     "output size; without it each device's screen size. The picture\n"
     "keeps its aspect ratio, centred, with transparent margins",
     [](const std::string& v, CommandLine& c) {
         const size_t x = v.find('x');
         return x != std::string::npos &&
                parseInt(v.substr(0, x), 1, kMaxOutputSide, c.settings.width) &&
                parseInt(v.substr(x + 1), 1, kMaxOutputSide, c.settings.height);
     },
     "the size is WxH, each 1 to " + std::to_string(kMaxOutputSide)},
};

const Option* find(const std::string& flag) {
    for (const Option& o : kOptions) {
        if (flag == o.flag) {
            return &o;
        }
    }
    return nullptr;
}

} // namespace

CommandLine parseCommandLine(const std::vector<std::string>& args,
                             std::vector<std::string>& errors) {
    CommandLine c;
    for (size_t i = 0; i < args.size(); i++) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            c.help = true;
            return c;
        }
        const Option* o = find(a);
        if (o == nullptr) {
            errors.push_back("unexpected word \"" + a +
                             "\" on the command line (a resource id may not contain spaces; "
                             "see --help)");
            continue;
        }
        if (o->value == nullptr) {
            o->apply("", c);
            continue;
        }
        if (i + 1 >= args.size()) {
            errors.push_back(a + " needs a value: " + o->needs);
            break;
        }
        const std::string v = unquoted(args[++i]);
        if (!o->apply(v, c)) {
            errors.push_back(a + " " + v + ": " + o->bad);
        }
    }
    if (c.settings.sourcePath.empty()) {
        errors.push_back("no source file given (-v)");
    }
    if (c.settings.outputDir.empty()) {
        errors.push_back("no output folder given (-o)");
    }
    if (c.deviceList.empty()) {
        errors.push_back("no device given (-d)");
    }
    return c;
}

std::string switchesHelp() {
    std::string text;
    for (const Option& o : kOptions) {
        std::string head = std::string("  ") + o.flag + (o.value != nullptr ? " " : "") +
                           (o.value != nullptr ? o.value : "");
        head.resize(13, ' ');
        std::string help = o.help;
        for (size_t at = 0; (at = help.find('\n', at)) != std::string::npos; at += 14) {
            help.replace(at, 1, "\n             ");
        }
        text += head + help + "\n";
    }
    return text + "  --help     this text\n";
}

} // namespace cvt
