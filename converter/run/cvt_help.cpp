/*
 * Builds tavisto-convert's terminal help, its roff manual page and its bash completion from one
 * set of constant tables (synopsis, purpose, outputs, devices, outcome, examples) plus tav's
 * switch table. helpText lays the pieces out for a terminal with fixed indents. manPage passes the
 * same text through roff() and flowing(), so roff neither misreads it nor keeps the terminal's
 * line breaks. completionScript fills a template the caller supplies.
 */
#include "cvt_help.h"

#include "cvt_limits.h"
#include "tav_switches.h"

namespace cvt {

namespace {

// manPage drops the first 16 characters, "tavisto-convert" and its space, so that it can set the
// program name in bold apart from the arguments; a new program name needs that count changed as
// well.
const char* const kSynopsis = "tavisto-convert -v SOURCE -o FOLDER -d ID[:ID...] [options]";
const char* const kPurpose =
    "Converts a short animation into one animation file per Orbisk device.";

// Each output file and what it holds.
const struct {
    const char* name;
    // A line break in this text is kept in helpText, where indented() moves its later lines to
    // column 33, and is turned into a space in manPage.
    const char* text;
} kOutputs[] = {
    {"<source name>_<deviceId>.bin", "one animation file per device"},
    {"<source name>.tvm",
     "with -w: the settings and, per device,\n\"<part number>=<file name>\" (each \"=\" in\nthe "
     "name written \"\\=\")"},
    {"<source name>_resource.xml",
     "with -e: <resources><animation id=\"ID\"\nmanifest=\"...\"><device partNumber=\"...\"\n"
     "file=\"...\"/>...</animation></resources>"},
};

const char* const kDevices =
    "The devices come from the SDK's device folder: --sdk DIR, else the folder in\n"
    "TAVISTO_SDK, else the folder named by the first line of\n"
    "~/.Korvane/Orbisk/sdkmanager-download-location.cfg, followed by Devices/, or\n"
    "~/.Korvane/Orbisk/Devices/ without that file. It converts for the devices the\n"
    "window lists; --list-devices --all shows which and why.\n";

const char* const kOutcome =
    "Files are written only when the whole conversion succeeds. Errors are lines\n"
    "\"ERROR: ...\" on standard error, and the exit code is then 1. Run without\n"
    "arguments, it prints how it is used, with exit code 2.\n";

// Each example: what it does, and the command.
const struct {
    const char* what;
    const char* command;
} kExamples[] = {
    {"Convert a GIF for two devices, with the animation manifest:",
     "tavisto-convert -w -v spinner.gif -o out -d vantorpro2:lumensport"},
    {"Every device the SDK has, each file at most 40 KB, and a report for the build:",
     "tavisto-convert -v intro.mp4 -o out -d all --max-bytes 40K --report out/report.json"},
    {"A Lottie animation at 30 frames a second, with the resource file:",
     "tavisto-convert -w -e intro -v intro.json -o res -d lumensport -f 30"},
    {"What a converted file shows on its device, as a contact sheet:",
     "tavisto-convert --render out/spinner_lumensport.bin -d lumensport -o sheet.png"},
    {"The devices it can convert for, from a given SDK folder:",
     "tavisto-convert --list-devices --sdk ~/Orbisk/sdk"},
};

// Lines of `text` after the first get `indent` spaces.
std::string indented(const std::string& text, size_t indent) {
    std::string out;
    for (char c : text) {
        out += c;
        // The spaces follow the newline, so the first line is never indented: "a\nb" with 2 gives
        // "a\n  b".
        if (c == '\n') {
            out.append(indent, ' ');
        }
    }
    return out;
}

// Text as roff sees it: a backslash is an escape, "-" is a hyphen unless
// written "\-", and a line that starts with "." or "'" is a request.
std::string roff(const std::string& text) {
    std::string out;
    bool lineStart = true;
    for (char c : text) {
        // This check comes before the character is copied, so "\&" (a zero-width escape) lands in
        // front of it: ".tvm" opening a line becomes "\&.tvm" and stays text.
        if (lineStart && (c == '.' || c == '\'')) {
            out += "\\&";
        }
        if (c == '\\') {
            // "\e" prints a backslash, so the "\=" in the .tvm description reaches the page as
            // written.
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else {
            out += c;
        }
        // lineStart starts true and is true again only right after a newline, so the first line's
        // opening character is checked as well.
        lineStart = c == '\n';
    }
    return out;
}

// Paragraph text: its line breaks were only for the terminal.
std::string flowing(std::string text) {
    // Trailing newlines are dropped before the others become spaces, so "a\nb\n" becomes "a b" and
    // not "a b ".
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    for (char& c : text) {
        c = c == '\n' ? ' ' : c;
    }
    return text;
}

} // namespace

std::string usageText() {
    // Both this and a command-line error end with helpHint(), so they point to the same place.
    return std::string("Usage: ") + kSynopsis + "\n" + helpHint();
}

std::string helpHint() {
    return "Try \"tavisto-convert --help\" for every switch and an example of each use.\n";
}

std::string helpText() {
    std::string text = std::string("Usage: ") + kSynopsis + "\n\n" + kPurpose + "\n\n";
    text += tav::switchesHelp();
    text += "\nOutput, in the output folder:\n";
    for (const auto& o : kOutputs) {
        std::string name = std::string("  ") + o.name;
        // Padding to 33 columns matches the indent passed to indented(), so every description line
        // sits in one column. A name of 33 characters or more would be cut short.
        name.resize(33, ' ');
        text += name + indented(o.text, 33) + "\n";
    }
    text += "\n" + std::string(kDevices) + "\n" + kOutcome + "\n" + limitsText();
    text += "\nExamples:\n";
    for (const auto& e : kExamples) {
        text += std::string("  ") + e.what + "\n    " + e.command + "\n";
    }
    return text;
}

std::string manPage(const std::string& date) {
    // This is the .TH header: the name, section 1, the caller's date, the version from
    // tav::version() and the manual's title.
    std::string page = ".TH TAVISTO\\-CONVERT 1 \"" + date + "\" \"Tavisto " + tav::version() +
                       "\" \"User Commands\"\n";
    page += ".SH NAME\ntavisto\\-convert \\- convert a short animation into animation files for "
            "Orbisk watches\n";
    page += ".SH SYNOPSIS\n.B tavisto\\-convert\n" + roff(std::string(kSynopsis).substr(16)) +
            "\n.br\n.B tavisto\\-convert \\-\\-list\\-devices\n[\\-\\-all] [\\-\\-sdk DIR]\n"
            ".br\n.B tavisto\\-convert \\-\\-version\n";
    page += ".SH DESCRIPTION\n" + roff(kPurpose) + "\n";
    page += ".SH OPTIONS\n";
    size_t count = 0;
    const tav::SwitchRow* rows = tav::switchTable(count);
    for (size_t i = 0; i < count; i++) {
        // The switch in bold, its value in italics.
        page += rows[i].value != nullptr
                    ? ".TP\n.BI \"" + roff(rows[i].flag) + " \" \"" + roff(rows[i].value) + "\"\n"
                    : ".TP\n.B " + roff(rows[i].flag) + "\n";
        const std::string range = tav::switchRange(rows[i]);
        // The range is added in parentheses only when tav::switchRange gives a non-empty one for
        // the row.
        page +=
            roff(flowing(rows[i].help)) + (range.empty() ? "" : " (" + roff(range) + ")") + "\n";
    }
    // --help is written out here, just as completionScript adds it to the flags.
    page += ".TP\n.B \\-\\-help\nthis text\n";
    page += ".SH FILES\nIn the output folder:\n";
    for (const auto& o : kOutputs) {
        page += ".TP\n.I " + roff(o.name) + "\n" + roff(flowing(o.text)) + "\n";
    }
    page += ".SH ENVIRONMENT\n.TP\n.B TAVISTO_SDK\nthe SDK folder, when \\-\\-sdk is not given\n";
    page += ".SH DEVICES\n" + roff(flowing(kDevices)) + "\n";
    page += ".SH EXIT STATUS\n" + roff(flowing(kOutcome)) + "\n";
    page += ".SH LIMITS\n" + roff(flowing(limitsText())) + "\n";
    page += ".SH EXAMPLES\n";
    for (const auto& e : kExamples) {
        // .EX/.EE keep the command exactly as typed, inside a block indented by .RS/.RE.
        page += ".PP\n" + roff(e.what) + "\n.PP\n.RS\n.EX\n" + roff(e.command) + "\n.EE\n.RE\n";
    }
    page += ".SH SEE ALSO\n.BR tavisto (1)\n";
    return page;
}

std::string completionScript(std::string script) {
    std::string flags, valueFlags, numberCases;
    size_t count = 0;
    const tav::SwitchRow* rows = tav::switchTable(count);
    for (size_t i = 0; i < count; i++) {
        const tav::SwitchRow& row = rows[i];
        flags += std::string(flags.empty() ? "" : " ") + row.flag;
        if (row.value == nullptr) {
            continue;
        }
        // A short range is offered whole; other values are the caller's.
        if (row.hi > 0 && row.hi - row.lo < 10 && row.id != tav::Switch::Size) {
            numberCases += std::string("        ") + row.flag + ") words=\"";
            for (int n = row.lo; n <= row.hi; n++) {
                numberCases += std::to_string(n) + (n < row.hi ? " " : "");
            }
            numberCases += "\" ;;\n";
        } else {
            valueFlags += std::string(valueFlags.empty() ? "" : " | ") + row.flag;
        }
    }
    flags += " --help";
    if (!numberCases.empty()) {
        numberCases.pop_back(); // the template ends the line
    }
    auto fill = [&](const std::string& key, const std::string& words) {
        // Each pass searches from the start again, so every occurrence of the key is replaced, not
        // just the first one.
        for (size_t at; (at = script.find(key)) != std::string::npos;) {
            script.replace(at, key.size(), words);
        }
    };
    fill("@FLAGS@", flags);
    fill("@VALUE_FLAGS_CASE@", valueFlags);
    fill("@NUMBER_CASES@", numberCases);
    fill("@ALL_DEVICES@", tav::kAllDevices);
    return script;
}

} // namespace cvt
