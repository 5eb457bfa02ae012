// tavisto-convert's switches as one table: what each takes, what it sets,
// how a bad value is reported, and its line in --help. Parsing and the help
// text both come from it.
#ifndef CVT_OPTIONS_H
#define CVT_OPTIONS_H

#include <string>
#include <vector>

#include "cvt_convert.h"

namespace cvt {

// What the command line asked for.
struct CommandLine {
    Settings settings;
    std::string deviceList; // -d, ids joined with ':'
    bool help = false;
};

// Reads the words after the program's name. Problems become error lines
// (without "ERROR: "); parsing goes on past them so that all are reported.
CommandLine parseCommandLine(const std::vector<std::string>& args,
                             std::vector<std::string>& errors);

// The switches' part of --help, a line (or a few) per switch.
std::string switchesHelp();

} // namespace cvt

#endif
