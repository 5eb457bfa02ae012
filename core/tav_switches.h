// tavisto-convert's switches as one table: the letter of each, what value
// it takes and within which range, how a bad value is reported, and its
// lines in --help. The command line parses with it, --help is printed from
// it, and the window builds the converter's argument list from it.
#ifndef TAV_SWITCHES_H
#define TAV_SWITCHES_H

#include <string>

namespace tav {

enum class Switch {
    Source,      // -v FILE
    Output,      // -o DIR
    Devices,     // -d IDS
    Manifest,    // -w
    ResourceId,  // -e ID
    Alpha,       // -a FILE
    Quality,     // -q 1..3
    Scaling,     // -s 1..3
    FrameRate,   // -f N
    ColourDepth, // -c 1..6
    Compression, // -p 1..7
    Size,        // -r WxH
    Jobs,        // -j N
    MaxBytes,    // --max-bytes N
    Sdk,         // --sdk DIR
    ListDevices, // --list-devices
    All,         // --all
    Quiet,       // --quiet
    Report,      // --report FILE
    Render,      // --render FILE
    Version,     // --version
};

struct SwitchRow {
    Switch id;
    const char* flag;  // "-v"
    const char* value; // as --help names it; null: the switch takes none
    const char* needs; // what a missing value should have been
    const char* help;  // lines after the first are indented by switchesHelp
    int lo;            // a whole-number value's range (for -r, each side's);
    int hi;            // both 0 for other values
    std::string bad;   // the ending of the error for a bad value
};

// Every switch, in --help's order.
const SwitchRow* switchTable(size_t& count);
const SwitchRow& switchRow(Switch id);
// The row whose flag this word is, or null.
const SwitchRow* findSwitch(const std::string& word);

// What -d takes for every device --list-devices lists.
inline constexpr char kAllDevices[] = "all";

// The switches' part of --help, a line (or a few) per switch.
std::string switchesHelp();

// The values a switch takes, as --help and the manual page give them
// ("N: 1 to 100"); "" for a switch whose value names its range already
// ("1..3") or has none.
std::string switchRange(const SwitchRow& row);

// A byte count as --max-bytes takes it: digits, then optionally K (1024)
// or M (1024 x 1024); 1 byte to kMaxBudget. False for anything else.
constexpr unsigned long long kMaxBudget = 4294967295ull; // a file's length field
bool parseByteCount(const std::string& text, unsigned long long& bytes);

// True for a value that stays one word of a command line: not empty, no
// white space and no control characters. A resource id and a device id
// must be one: they are read from files and passed on as switches' values.
bool isOneWord(const std::string& value);

// The program's version, the build's project version ("0.1.0").
const char* version();

} // namespace tav

#endif
