/*
 * Turns a conversion run into text and JSON, and writes the JSON report file so that it appears
 * under its name only when complete. progressLine and resultsTable measure text in UTF-8
 * characters, so names with multi-byte letters line up and lines are cut between characters.
 * reportJson gathers the source, its timing, the settings and one object per device, pairing
 * results with devices by index. ReportFile's calls go in order: claim makes an empty staged file
 * beside the path, write fills it, publish renames it onto the path, and the destructor removes a
 * stage that was never published.
 */
#include "cvt_report.h"

#include <fcntl.h>
#include <json/writer.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>

#include "cvt_kinds.h"
#include "tav_switches.h"

namespace fs = std::filesystem;

namespace cvt {

namespace {

// "m:ss", or "h:mm:ss" past an hour.
std::string clockText(double seconds) {
    // Negative times count as zero, and seconds are rounded rather than cut: 3725.4 becomes 3725,
    // shown as "1:02:05", and 65 is shown as "1:05".
    const long s = std::lround(std::max(0.0, seconds));
    char text[32];
    if (s >= 3600) {
        snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    } else {
        snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    }
    return text;
}

// Characters, not bytes: ids and file names may hold any UTF-8.
size_t charactersIn(const std::string& text) {
    size_t n = 0;
    for (unsigned char c : text) {
        // A byte counts unless it is a UTF-8 continuation byte (10xxxxxx), so "ē", two bytes,
        // counts once.
        n += (c & 0xC0) != 0x80;
    }
    return n;
}

// The first `count` characters.
std::string firstCharacters(const std::string& text, size_t count) {
    size_t n = 0;
    for (size_t i = 0; i < text.size(); i++) {
        // Cuts at the lead byte of the character after the first `count`: for "abc" and 2 the cut
        // falls at index 2, giving "ab". Text of `count` characters or fewer comes back whole.
        if (((unsigned char)text[i] & 0xC0) != 0x80 && n++ == count) {
            return text.substr(0, i);
        }
    }
    return text;
}

std::string padLeft(const std::string& text, size_t width) {
    const size_t n = charactersIn(text);
    // Widths are in characters; text already as wide or wider comes back unchanged, never cut.
    return n < width ? std::string(width - n, ' ') + text : text;
}

std::string padRight(const std::string& text, size_t width) {
    const size_t n = charactersIn(text);
    return n < width ? text + std::string(width - n, ' ') : text;
}

std::string fixed(double value, int decimals) {
    char text[32];
    snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

size_t bytesPerFrame(const DeviceResult& r) {
    // Rounds to the nearest byte by adding half the frame count first: 1001 bytes over 2 frames
    // gives 501, not 500. No frames gives 0 instead of a division by zero.
    return r.frames > 0 ? (r.bytes + (size_t)r.frames / 2) / (size_t)r.frames : 0;
}

std::string absolute(const std::string& path) {
    std::error_code ec;
    const fs::path p = fs::absolute(path, ec);
    // When the path cannot be made absolute, the given text is kept; otherwise "." and ".." parts
    // are folded away.
    return ec ? path : p.lexically_normal().string();
}

} // namespace

std::string progressLine(const Progress& p, double done, double elapsedSeconds, size_t columns) {
    std::string line = p.deviceId + " (device " + std::to_string(p.device) + " of " +
                       std::to_string(p.devices) + "): frame " + std::to_string(p.frame) + " of " +
                       std::to_string(p.frames) + " \u00b7 " + clockText(elapsedSeconds) +
                       " elapsed";
    // Before a twentieth is done, or a second has passed, a guess is noise.
    if (done >= 1) {
        line += ", done";
    } else if (done >= 0.05 && elapsedSeconds >= 1) {
        // The time left scales the elapsed time by what remains over what is done: 10 s elapsed at
        // a quarter done gives 10 × 0.75 / 0.25 = 30 s, "about 0:30 left".
        line += ", about " + clockText(elapsedSeconds * (1 - done) / done) + " left";
    }
    // A `columns` of 0 leaves the line uncut. The cut counts characters, so a multi-byte name is
    // never split inside a character.
    return columns > 0 && charactersIn(line) > columns ? firstCharacters(line, columns) : line;
}

std::string resultsTable(const std::vector<DeviceResult>& results) {
    // Each column gathers all its cells first, so every width is known before any line is laid
    // out.
    struct Column {
        const char* head;
        bool left;
        std::vector<std::string> cells;
    };
    std::vector<Column> columns = {
        {"device", true, {}},   {"file", true, {}},     {"frames", false, {}},
        {"bytes", false, {}},   {"B/frame", false, {}}, {"seen dB", false, {}},
        {"PSNR dB", false, {}}, {"banding", false, {}}, {"pack", false, {}}};
    // A budget column only when the run had a budget.
    const bool budgeted = std::any_of(results.begin(), results.end(),
                                      [](const DeviceResult& r) { return r.budget > 0; });
    if (budgeted) {
        // The budget column goes in at index 4, after "bytes", which is where each row pushes its
        // budget below. The two must stay in step, or cells land under the wrong heads.
        columns.insert(columns.begin() + 4, Column{"budget", false, {}});
    }
    for (const DeviceResult& r : results) {
        std::vector<std::string> row = {r.deviceId, r.fileName, std::to_string(r.frames),
                                        std::to_string(r.bytes)};
        if (budgeted) {
            row.push_back(std::to_string(r.budget));
        }
        row.insert(row.end(),
                   {std::to_string(bytesPerFrame(r)), fixed(r.seenPsnr, 2), fixed(r.pixelPsnr, 2),
                    fixed(r.banding, 2), std::to_string(r.packLevel)});
        // row and columns have the same length whichever way `budgeted` went.
        for (size_t c = 0; c < columns.size(); c++) {
            columns[c].cells.push_back(row[c]);
        }
    }
    std::string text;
    // Row 0 is the heading and row n is results[n - 1], so the loop runs one past results.size().
    for (size_t row = 0; row <= results.size(); row++) {
        std::string line;
        for (const Column& c : columns) {
            // A column's width is the widest of its heading and its cells, in characters.
            size_t width = charactersIn(c.head);
            for (const std::string& cell : c.cells) {
                width = std::max(width, charactersIn(cell));
            }
            const std::string& cell = row == 0 ? std::string(c.head) : c.cells[row - 1];
            // Columns are two spaces apart; device and file align left, the numbers right.
            line += (line.empty() ? "" : "  ") +
                    (c.left ? padRight(cell, width) : padLeft(cell, width));
        }
        // Trailing spaces are stripped so that no line ends in blanks.
        while (!line.empty() && line.back() == ' ') {
            line.pop_back();
        }
        text += line + "\n";
    }
    return text;
}

namespace {

// How the source's time became the file's: every record is shown for the
// same whole number of milliseconds, so the file's time (records x period,
// a loop's closing record standing in for its first) keeps within one
// record of the source's.
Json::Value timingJson(const Settings& s, const Clip& source, long long sourceMs) {
    Json::Value timing(Json::objectValue);
    int periodMs = 0;
    // timeline sets periodMs and returns one entry per record. The file's time is their count
    // times the period, so 7 records of 33 ms make 231 ms.
    const std::vector<size_t> records = timeline(source, s.framesPerSecond, periodMs);
    const long long fileMs = (long long)records.size() * periodMs;
    timing["periodMs"] = periodMs;
    timing["records"] = (Json::UInt64)records.size();
    timing["fileMs"] = (Json::Int64)fileMs;
    timing["sourceMs"] = (Json::Int64)sourceMs;
    // The note names where the period came from: the -f value when one was given, else the
    // source's shortest frame.
    std::string note = std::to_string(records.size()) + " records of " + std::to_string(periodMs) +
                       " ms (" +
                       (s.framesPerSecond > 0 ? "-f " + std::to_string(s.framesPerSecond)
                                              : std::string("the source's shortest frame")) +
                       ") make " + std::to_string(fileMs) + " ms";
    // Equal times are noted as the source's own; otherwise the note gives both times and why they
    // differ.
    note += fileMs == sourceMs ? ", the source's own time"
                               : " for the source's " + std::to_string(sourceMs) +
                                     " ms: a record's time is whole milliseconds, and the "
                                     "records shown are as many as cover the source's time";
    timing["note"] = note;
    return timing;
}

} // namespace

Json::Value reportJson(const Settings& s, const Clip& source,
                       const std::vector<TargetDevice>& devices,
                       const std::vector<DeviceResult>& results) {
    Json::Value report(Json::objectValue);
    report["program"] = "tavisto-convert";
    report["version"] = tav::version();

    Json::Value& src = report["source"];
    src["path"] = absolute(s.sourcePath);
    src["format"] = sourceFormatName(s.sourcePath);
    src["pictures"] = (Json::UInt64)source.count();
    Json::Int64 duration = 0;
    // The source's duration is the sum of its pictures' delays, which is also the time timingJson
    // compares the file's time with.
    for (int d : source.delaysMs) {
        duration += d;
    }
    src["durationMs"] = duration;
    src["looping"] = source.looping;
    if (!s.alphaPath.empty()) {
        src["alpha"] = absolute(s.alphaPath);
    }

    report["timing"] = timingJson(s, source, duration);

    Json::Value& set = report["settings"];
    set["outputFolder"] = absolute(s.outputDir);
    set["quality"] = s.quality;
    set["scaling"] = (int)s.scaling;
    set["framesPerSecond"] = s.framesPerSecond; // 0: the source's own timing
    set["colourDepth"] = s.channelBits;         // 8: untouched
    set["compression"] = s.compression;
    // A size is written only when both sides are set; a zero on either side makes it null.
    if (s.width > 0 && s.height > 0) {
        set["size"] = std::to_string(s.width) + "x" + std::to_string(s.height);
    } else {
        set["size"] = Json::Value(); // each device's screen
    }
    if (s.maxBytes > 0) {
        set["maxBytes"] = (Json::UInt64)s.maxBytes;
    } else {
        set["maxBytes"] = Json::Value(); // no budget
    }
    set["manifest"] = s.writeManifest;
    set["resourceId"] = s.resourceId;

    Json::Value& list = report["devices"];
    list = Json::Value(Json::arrayValue);
    // Results and devices are paired by index, so results[d] must describe devices[d]. The loop
    // stops at the shorter of the two lists.
    for (size_t d = 0; d < results.size() && d < devices.size(); d++) {
        const DeviceResult& r = results[d];
        Json::Value one(Json::objectValue);
        one["id"] = r.deviceId;
        one["name"] = devices[d].displayName;
        Json::Value& parts = one["partNumbers"];
        parts = Json::Value(Json::arrayValue);
        // A device with no list of part numbers reports its single partNumber as a one-element
        // array, so the field is an array either way.
        for (const std::string& p : devices[d].partNumbers.empty()
                                        ? std::vector<std::string>{devices[d].partNumber}
                                        : devices[d].partNumbers) {
            parts.append(p);
        }
        one["file"] = r.fileName;
        one["path"] = absolute((fs::path(s.outputDir) / r.fileName).string());
        one["width"] = s.widthOn(devices[d].width);
        one["height"] = s.heightOn(devices[d].height);
        one["frames"] = r.frames;
        one["bytes"] = (Json::UInt64)r.bytes;
        if (r.budget > 0) {
            one["budget"] = (Json::UInt64)r.budget;
        }
        one["bytesPerFrame"] = (Json::UInt64)bytesPerFrame(r);
        // PSNR and banding are rounded to hundredths: 38.456 becomes round(3845.6) / 100 = 38.46,
        // which the writer's precision of 2 then prints unchanged.
        one["seenPsnr"] = std::round(r.seenPsnr * 100) / 100;
        one["psnr"] = std::round(r.pixelPsnr * 100) / 100;
        one["banding"] = std::round(r.banding * 100) / 100;
        one["packLevel"] = r.packLevel;
        list.append(one);
    }
    return report;
}

ReportFile::ReportFile(std::string path) : mPath(std::move(path)) {}

// A stage that was claimed but never published is removed here, so a failed or stopped run leaves
// no staged file behind. publish clears mStaged, so a published report is left alone.
ReportFile::~ReportFile() {
    if (!mStaged.empty()) {
        remove(mStaged.c_str());
    }
}

bool ReportFile::claim(std::string& error) {
    const fs::path path(mPath);
    std::error_code ec;
    // rename could never replace a folder at the path, so a folder is refused before any work is
    // done.
    if (fs::is_directory(path, ec)) {
        error = mPath + ": the report cannot be written: it is a folder";
        return false;
    }
    // Like the output folder, the report's folder is made when missing: a
    // build may keep its report beside the files it describes.
    if (path.has_parent_path()) {
        // A failure here is not reported directly; it shows up when the staged file cannot be
        // opened below.
        fs::create_directories(path.parent_path(), ec);
    }
    // The stage is a hidden name in the same folder, tagged with the process id. This keeps the
    // later rename within one file system, and two runs writing the same report do not share a
    // stage. With no parent folder, the name is relative to the working directory.
    mStaged = (path.parent_path() /
               ("." + path.filename().string() + ".tavisto-" + std::to_string((long)getpid())))
                  .string();
    // Made afresh for this run alone, as the output folder's staged files
    // are: a link planted at the name is removed, never written through.
    ::unlink(mStaged.c_str());
    // With O_EXCL and O_NOFOLLOW, open fails rather than reuse anything that appears at the name
    // after the unlink. The file is closed at once: claim only proves it can be made, and write
    // opens it again.
    const int fd =
        ::open(mStaged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        // With the name cleared, the destructor removes nothing, and write and publish both fail.
        mStaged.clear();
        error = mPath + ": the report cannot be written";
        return false;
    }
    ::close(fd);
    return true;
}

bool ReportFile::write(const Json::Value& report, std::string& error) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "  ";
    builder["precision"] = 2; // PSNR in hundredths of a dB, as the table shows it
    builder["precisionType"] = "decimal";
    const std::string text = Json::writeString(builder, report) + "\n";
    // O_TRUNC lets a second write replace the first in full. Without a claim, nothing is opened
    // and write fails.
    const int fd =
        mStaged.empty() ? -1 : ::open(mStaged.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    FILE* f = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    // When fdopen fails, the descriptor is still open and must be closed here.
    if (f == nullptr && fd >= 0) {
        ::close(fd);
    }
    bool ok = f != nullptr && fwrite(text.data(), 1, text.size(), f) == text.size();
    // fsync asks for the text to be on disk before publish gives it the report's name.
    ok = ok && fflush(f) == 0 && fsync(fileno(f)) == 0;
    // fclose comes first in the expression, so it runs and closes the stream even when an earlier
    // step failed; ok then carries that earlier failure.
    ok = (f != nullptr && fclose(f) == 0) && ok;
    if (!ok) {
        error = mPath + ": the report cannot be written";
    }
    return ok;
}

bool ReportFile::publish(std::string& error) {
    // rename replaces any file already at the path in one step. Without a written stage there is
    // nothing to publish.
    if (mStaged.empty() || rename(mStaged.c_str(), mPath.c_str()) != 0) {
        error = mPath + ": the report cannot be written";
        return false;
    }
    // Cleared so the destructor does not try to remove the name that was just renamed away; a
    // second publish then fails.
    mStaged.clear();
    return true;
}

} // namespace cvt
