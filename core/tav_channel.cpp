#include "tav_channel.h"

#include <string.h>

namespace tav {

const char* const kErrorPrefix = "ERROR: ";

namespace {

// The largest count a line may carry: far more frames and devices than any
// conversion has, and small enough that no reader overflows.
const unsigned long kMostCount = 1000000;

// Reads a whole number at `at` and moves past it; false when there is none
// or it is out of [1, kMostCount].
bool readCount(const std::string& text, size_t& at, unsigned long& out) {
    size_t end = at;
    while (end < text.size() && end - at < 10 && text[end] >= '0' && text[end] <= '9') {
        end++;
    }
    if (end == at || (end < text.size() && text[end] >= '0' && text[end] <= '9')) {
        return false;
    }
    out = std::stoul(text.substr(at, end - at));
    at = end;
    return out >= 1 && out <= kMostCount;
}

bool readWord(const std::string& text, size_t& at, const char* word) {
    const size_t n = strlen(word);
    if (text.compare(at, n, word) != 0) {
        return false;
    }
    at += n;
    return true;
}

} // namespace

std::string progressLine(const ProgressStep& s) {
    return "device " + std::to_string(s.device) + " of " + std::to_string(s.devices) + " (" +
           s.deviceId + "): frame " + std::to_string(s.frame) + " of " + std::to_string(s.frames);
}

bool readProgressLine(const std::string& text, ProgressStep& s) {
    // The id sits between " (" and the last "): frame ", whatever it holds.
    const size_t frameAt = text.rfind("): frame ");
    size_t at = 0;
    ProgressStep read;
    if (frameAt == std::string::npos || !readWord(text, at, "device ") ||
        !readCount(text, at, read.device) || !readWord(text, at, " of ") ||
        !readCount(text, at, read.devices) || !readWord(text, at, " (") || at > frameAt ||
        read.device > read.devices) {
        return false;
    }
    read.deviceId = text.substr(at, frameAt - at);
    at = frameAt;
    if (!readWord(text, at, "): frame ") || !readCount(text, at, read.frame) ||
        !readWord(text, at, " of ") || !readCount(text, at, read.frames) || at != text.size() ||
        read.frame > read.frames) {
        return false;
    }
    s = read;
    return true;
}

std::string errorLine(const std::string& message) {
    return kErrorPrefix + message;
}

bool readErrorLine(const std::string& line, std::string& message) {
    // The window's contract: any line that begins with the five letters,
    // read from its eighth character (the letters and the two separator
    // characters dropped, whatever they are).
    if (line.rfind("ERROR", 0) != 0) {
        return false;
    }
    // Characters, not bytes: a separator outside ASCII takes two to four
    // bytes of UTF-8, and the message starts after its last.
    size_t at = 0;
    for (int characters = 0; characters < 7 && at < line.size(); characters++) {
        at++;
        while (at < line.size() && ((unsigned char)line[at] & 0xC0) == 0x80) {
            at++;
        }
    }
    message = line.substr(at);
    return true;
}

} // namespace tav
