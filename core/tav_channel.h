// What the converter says to the window, in one place: the progress line it
// prints for each step through a pipe, and the error line. The converter
// prints with these, and the window reads with them.
#ifndef TAV_CHANNEL_H
#define TAV_CHANNEL_H

#include <stddef.h>

#include <string>

namespace tav {

// One step of a conversion: device d of D (its id), frame f of F, each
// counted from 1.
struct ProgressStep {
    unsigned long device = 0, devices = 0;
    std::string deviceId;
    unsigned long frame = 0, frames = 0;
};

// "device 2 of 3 (lumensport): frame 8 of 21", without a line end.
std::string progressLine(const ProgressStep& step);
// Reads such a line back; false for any other line (the id may hold any
// characters, parentheses included).
bool readProgressLine(const std::string& line, ProgressStep& step);

// Every error line starts so.
extern const char* const kErrorPrefix; // "ERROR: "
// "ERROR: <message>", without a line end.
std::string errorLine(const std::string& message);
// The message of an error line: any line that begins with "ERROR", from
// its eighth character on. False for any other line.
bool readErrorLine(const std::string& line, std::string& message);

} // namespace tav

#endif
