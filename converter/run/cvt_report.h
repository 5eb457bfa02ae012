// What tavisto-convert tells about a run: the progress line it redraws on a
// terminal, the table it closes a run with, and the same as JSON for a
// pipeline (--report).
#ifndef CVT_REPORT_H
#define CVT_REPORT_H

#include <json/value.h>

#include <string>
#include <vector>

#include "cvt_convert.h"

namespace cvt {

// "vantorpro2 (device 2 of 4): frame 37 of 60 · 0:03 elapsed, about 0:05
// left", cut to `columns` characters so that a terminal never wraps it (a
// wrapped line cannot be redrawn in place). `done` is the whole run's share,
// 0 to 1; the estimate waits until there is enough to go by.
std::string progressLine(const Progress& latest, double done, double elapsedSeconds,
                         size_t columns);

// The closing table: a row per device with its file, frames, bytes, bytes
// per frame, seen and pixel PSNR and pack level, under a heading.
std::string resultsTable(const std::vector<DeviceResult>& results);

// The run as JSON: the version, the source, the settings, and an object per
// device (its description's id, name and part numbers with its result).
Json::Value reportJson(const Settings& settings, const Clip& source,
                       const std::vector<TargetDevice>& devices,
                       const std::vector<DeviceResult>& results);

// A report file is claimed before the conversion starts, so that a path it
// cannot be written to costs nothing, and takes its name only once it is
// whole.
class ReportFile {
public:
    explicit ReportFile(std::string path);
    // Removes a claim that was never finished.
    ~ReportFile();
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;

    // False (with a message) when the file cannot be created.
    bool claim(std::string& error);
    // Writes the report whole, under its claim's name: before the output
    // folder changes, so that a report that cannot be written fails the
    // conversion with the folder as it was.
    bool write(const Json::Value& report, std::string& error);
    // Gives the written report its name.
    bool publish(std::string& error);
    // Both.
    bool finish(const Json::Value& report, std::string& error) {
        return write(report, error) && publish(error);
    }

private:
    std::string mPath;
    std::string mStaged;
};

} // namespace cvt

#endif
