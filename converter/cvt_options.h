// tavisto-convert's command line, read with the shared switch table: what
// each switch sets in the converter's settings.
#ifndef CVT_OPTIONS_H
#define CVT_OPTIONS_H

#include <string>
#include <vector>

#include "cvt_convert.h"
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

// Reads the words after the program's name. Problems become error lines
// (without "ERROR: "); parsing goes on past them so that all are reported.
CommandLine parseCommandLine(const std::vector<std::string>& args,
                             std::vector<std::string>& errors);

} // namespace cvt

#endif
