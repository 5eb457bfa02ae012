// tavisto-convert's documentation in one place: --help prints it, and the
// manual page and the bash completion are made from the same pieces and the
// same switch table, so that none of them can tell a different story.
#ifndef CVT_HELP_H
#define CVT_HELP_H

#include <string>

namespace cvt {

// What --help prints.
std::string helpText();

// What a run without arguments prints: the usage line and where to look
// further.
std::string usageText();

// The line after a command line's errors: where to look.
std::string helpHint();

// The manual page tavisto-convert(1), as roff; `date` goes in its header
// ("December 2026").
std::string manPage(const std::string& date);

// The bash completion: `script` with "@FLAGS@" replaced by every switch,
// "@NUMBER_CASES@" by a case arm per switch that takes a short range of
// numbers (setting `words` to them), and "@VALUE_FLAGS_CASE@" by the other
// switches that take a value, as one case pattern ("-e | -f | ..."), and
// "@ALL_DEVICES@" by the word -d takes for every device.
std::string completionScript(std::string script);

} // namespace cvt

#endif
