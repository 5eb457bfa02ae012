/*
 * Turns the converter's argument words into a CommandLine. Each word is looked up in the shared
 * switch table. If the row takes a value, the next word is unquoted and handed to apply, which
 * stores it in the settings or in the command line's own fields. Problems are gathered as error
 * lines rather than stopping the parse, except that a valued switch with no word after it ends the
 * parse. Once the words are read, parseCommandLine checks that the requested mode has the switches
 * it needs. launcherArguments separately recovers argument words passed hex-encoded, with a
 * process id, in an environment variable.
 */
#include "cvt_options.h"

#include <stdlib.h>

#include <algorithm>

namespace cvt {

namespace {

// True, with out set, only when the whole text is a base-10 number in lo..hi inclusive; out is
// left untouched on failure. strtol skips leading spaces and takes a sign, so " 7" and "+7" pass,
// "7x" fails the end check and "" the empty check.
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

// A switch that sets a whole number within its range.
bool setNumber(const std::string& v, const tav::SwitchRow& row, int& field, bool& given) {
    // given follows the latest use of the switch: "-q 2 -q 9" leaves quality at 2 but qualitySet
    // false, since the field changes only on success while the flag is overwritten each time.
    given = parseInt(v, row.lo, row.hi, field);
    return given;
}

// Stores the switch's value; false when it is not acceptable.
bool apply(const tav::SwitchRow& row, const std::string& v, CommandLine& c) {
    Settings& s = c.settings;
    // Switches whose row takes no value arrive with an empty v; any id not listed here falls
    // through to the final false.
    switch (row.id) {
        case tav::Switch::Source:
            s.sourcePath = v;
            return true;
        case tav::Switch::Output:
            s.outputDir = v;
            return true;
        case tav::Switch::Devices:
            c.deviceList = v;
            return true;
        case tav::Switch::Manifest:
            s.writeManifest = true;
            return true;
        case tav::Switch::ResourceId:
            // It is written into the manifest's lines and the resource
            // file's attribute, and the watch app's build names it.
            if (!tav::isOneWord(v)) {
                return false;
            }
            s.resourceId = v;
            return true;
        case tav::Switch::Alpha:
            s.alphaPath = v;
            return true;
        case tav::Switch::Quality:
            return setNumber(v, row, s.quality, s.qualitySet);
        case tav::Switch::Scaling: {
            // Parsed into an int first because the field is an enum; it keeps its previous value
            // when parsing fails.
            int n = 0;
            const bool ok = setNumber(v, row, n, s.scalingSet);
            s.scaling = ok ? (Scaling)n : s.scaling;
            return ok;
        }
        case tav::Switch::FrameRate:
            return setNumber(v, row, s.framesPerSecond, s.fpsSet);
        case tav::Switch::ColourDepth:
            return setNumber(v, row, s.channelBits, s.depthSet);
        case tav::Switch::Compression:
            return setNumber(v, row, s.compression, s.compressionSet);
        case tav::Switch::Jobs: {
            // Whether -j was given is not kept; only the value is stored.
            bool given = false;
            return setNumber(v, row, s.jobs, given);
        }
        case tav::Switch::MaxBytes: {
            unsigned long long bytes = 0;
            // maxBytes is replaced only when tav::parseByteCount accepts the whole value.
            if (!tav::parseByteCount(v, bytes)) {
                return false;
            }
            s.maxBytes = bytes;
            return true;
        }
        case tav::Switch::Sdk:
            c.sdk = v;
            return true;
        case tav::Switch::ListDevices:
            c.listDevices = true;
            return true;
        case tav::Switch::All:
            c.all = true;
            return true;
        case tav::Switch::Quiet:
            c.quiet = true;
            return true;
        case tav::Switch::Report:
            c.report = v;
            return true;
        case tav::Switch::Version:
            c.version = true;
            return true;
        case tav::Switch::Render:
            c.render = v;
            return true;
        case tav::Switch::Size: {
            // Split at the first 'x': "320x240" gives 320 and 240, each checked against the same
            // row range. "320" has no x and is refused; "320x" fails on its empty height.
            const size_t x = v.find('x');
            return x != std::string::npos && parseInt(v.substr(0, x), row.lo, row.hi, s.width) &&
                   parseInt(v.substr(x + 1), row.lo, row.hi, s.height);
        }
    }
    return false;
}

} // namespace

const char* const kLauncherArgumentsVariable = "TAVISTO_LAUNCHER_ARGUMENTS";

bool launcherArguments(const char* value, long parent, size_t count,
                       std::vector<std::string>& args) {
    // Cleared first so that every false return leaves args empty.
    args.clear();
    if (value == nullptr) {
        return false;
    }
    char* at = nullptr;
    const long pid = strtol(value, &at, 10);
    // The text must begin with a positive number equal to the parent's id, followed by exactly one
    // space before the hex list.
    if (pid <= 0 || pid != parent || *at != ' ') {
        return false;
    }
    // Only lowercase hex digits count; any other character, uppercase included, gives -1 and fails
    // the parse.
    auto hex = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    const std::string text(at + 1);
    size_t start = 0;
    for (;;) {
        // Each comma-separated field is one argument. The last field has no comma after it, so end
        // falls back to the text's size. Empty fields, and an empty list, give empty arguments.
        const size_t end = std::min(text.find(',', start), text.size());
        std::string word;
        // Two digits make one byte, high nibble first: the field "2d76" becomes "-v". A field of
        // odd length leaves its last digit without a partner and fails.
        for (size_t k = start; k < end; k += 2) {
            const int high = hex(text[k]), low = k + 1 < end ? hex(text[k + 1]) : -1;
            if (high < 0 || low < 0) {
                args.clear();
                return false;
            }
            word += (char)(high << 4 | low);
        }
        args.push_back(word);
        if (end == text.size()) {
            break;
        }
        start = end + 1;
    }
    // The decoded list is used only when it has as many words as the caller was given; otherwise
    // it is dropped.
    if (args.size() != count) {
        args.clear();
        return false;
    }
    return true;
}

CommandLine parseCommandLine(const std::vector<std::string>& args,
                             std::vector<std::string>& errors) {
    CommandLine c;
    for (size_t i = 0; i < args.size(); i++) {
        const std::string& a = args[i];
        // Help returns at once: later words are not read, and errors already gathered stay in the
        // list.
        if (a == "--help" || a == "-h") {
            c.help = true;
            return c;
        }
        const tav::SwitchRow* o = tav::findSwitch(a);
        // An unknown word is reported and skipped, so the parse goes on to find the remaining
        // problems.
        if (o == nullptr) {
            errors.push_back("unexpected word \"" + a +
                             "\" on the command line (a resource id may not contain spaces; "
                             "see --help)");
            continue;
        }
        // A switch that takes no value is applied with an empty one and consumes no further word.
        if (o->value == nullptr) {
            apply(*o, "", c);
            continue;
        }
        // A valued switch as the last word ends the parse, since no word is left to be its value.
        if (i + 1 >= args.size()) {
            errors.push_back(a + " needs a value: " + o->needs);
            break;
        }
        // The next word is taken as the value whatever it looks like, so "-o -v" sets the output
        // to "-v"; the ++i keeps the loop from reading it again as a switch.
        const std::string v = unquoted(args[++i]);
        if (!apply(*o, v, c)) {
            errors.push_back(a + " " + v + ": " + o->bad);
        }
    }
    if (c.version || c.listDevices) {
        return c; // nothing is converted: nothing else is needed
    }
    if (!c.render.empty()) {
        // -o names the picture file, and one device's screen shows it.
        if (c.settings.outputDir.empty()) {
            errors.push_back("--render needs -o FILE: the APNG (.apng) or contact sheet (.png) "
                             "to write");
        }
        // An empty list, or one holding ':' (ids joined for several devices), does not name
        // exactly one device.
        if (c.deviceList.empty() || c.deviceList.find(':') != std::string::npos) {
            errors.push_back("--render needs one device (-d ID): the screen the file was made "
                             "for");
        }
        return c;
    }
    // A conversion needs a source, an output folder and a device; each missing one is reported, so
    // all three can appear together.
    if (c.settings.sourcePath.empty()) {
        errors.push_back("no source file given (-v)");
    }
    if (c.settings.outputDir.empty()) {
        errors.push_back("no output folder given (-o)");
    }
    if (c.deviceList.empty()) {
        errors.push_back("no device given (-d)");
    }
    if (!c.settings.resourceId.empty() && !c.settings.writeManifest) {
        errors.push_back("-e needs -w: the resource file names the animation manifest, which "
                         "only -w writes");
    }
    return c;
}

} // namespace cvt
