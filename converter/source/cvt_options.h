// tavisto-convert's command line, read with the shared switch table: what
// each switch sets in the converter's settings.
#ifndef CVT_OPTIONS_H
#define CVT_OPTIONS_H

#include <string>
#include <vector>

#include "cvt_source.h"
#include "tav_switches.h"

namespace cvt {

// What the command line asked for.
struct CommandLine {
    Settings settings;
    std::string deviceList; // -d, ids joined with ':'
    std::string sdk;        // --sdk
    std::string report;     // --report
    std::string render;     // --render: the animation file to show
    bool listDevices = false;
    bool all = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
};

// The Java launcher cannot pass a non-ASCII argument under LANG=C; it
// passes the arguments' bytes in this variable, as "PID HEX,HEX,...": its
// own process id, then each argument in hexadecimal.
extern const char* const kLauncherArgumentsVariable;
// The arguments in `value` when `parent` (our parent's id) is the PID it
// names and they are `count` (as many as we were given); else false.
bool launcherArguments(const char* value, long parent, size_t count,
                       std::vector<std::string>& args);

// Reads the words after the program's name. Problems become error lines
// (without "ERROR: "); parsing goes on past them so that all are reported.
CommandLine parseCommandLine(const std::vector<std::string>& args,
                             std::vector<std::string>& errors);

} // namespace cvt

#endif
