#include "Tavisto_Generation.h"

#include <wx/file.h>
#include <wx/filename.h>
#include <wx/intl.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tav_sequence.h"

namespace Tavisto {

namespace {

bool pictureSequenceExists(const Parameters& parameters) {
    const std::string path = parameters.getInputFile().utf8_string();
    std::vector<std::string> files;
    std::string error;
    return tav::isPictureSequence(path) && tav::sequenceFiles(path, files, error, SIZE_MAX);
}

} // namespace

wxString generationProblem(const Parameters& parameters) {
    if (parameters.getDevices().empty()) {
        return wxGetTranslation("Please select a device.");
    }
    // A folder, or a link to one, is no input file unless it holds a
    // sequence of pictures; nor is a numbered pattern none of whose
    // pictures exists.
    if (!wxFile::Exists(parameters.getInputFile()) && !pictureSequenceExists(parameters)) {
        return wxGetTranslation("The chosen input file does not exist.");
    }
    if (parameters.getOutputLocation().empty()) {
        return wxGetTranslation("Please select an output location.");
    }
    wxString message;
    if (!parameters.isFullScreen()) {
        if (parameters.getWidth() < 1) {
            message = wxGetTranslation("The width must be greater than 0.");
        }
        if (parameters.getHeight() < 1) {
            message = wxGetTranslation("The height must be greater than 0.");
        }
    }
    return message;
}

wxString converterCommand(const Parameters& parameters, const wxString& resourcesDir) {
    wxArrayString words;
    words.Add("java");
    words.Add("-classpath");
    words.Add(wxString::Format("\"%s\"", wxFileName(resourcesDir, "velmark.jar").GetFullPath()));
    words.Add("com.korvane.velmark.tavisto.Tavisto");
    for (const wxString& word : parameters.getParameterArray()) {
        words.Add(word);
    }
    return wxJoin(words, ' ', '\0');
}

wxString converterErrors(const wxArrayString& errorLines) {
    wxString message;
    for (const wxString& line : errorLines) {
        if (line.StartsWith("ERROR")) {
            message += line.Mid(7) + "\n";
        }
    }
    return message;
}

namespace {

// Reads a whole number at `at` and moves past it; false when there is none
// or it is out of [1, max].
bool readCount(const std::string& text, size_t& at, unsigned long max, unsigned long& out) {
    size_t end = at;
    while (end < text.size() && end - at < 10 && text[end] >= '0' && text[end] <= '9') {
        end++;
    }
    if (end == at || (end < text.size() && text[end] >= '0' && text[end] <= '9')) {
        return false;
    }
    out = std::stoul(text.substr(at, end - at));
    at = end;
    return out >= 1 && out <= max;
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

bool ConverterProgress::take(const wxString& line) {
    // The id sits between " (" and the last "): frame ", whatever it holds.
    const std::string text = line.utf8_string();
    const size_t frameAt = text.rfind("): frame ");
    size_t at = 0;
    unsigned long device = 0, devices = 0, frame = 0, frames = 0;
    const unsigned long most = 1000000;
    if (frameAt == std::string::npos || !readWord(text, at, "device ") ||
        !readCount(text, at, most, device) || !readWord(text, at, " of ") ||
        !readCount(text, at, most, devices) || !readWord(text, at, " (") || at > frameAt ||
        device > devices) {
        return false;
    }
    at = frameAt;
    if (!readWord(text, at, "): frame ") || !readCount(text, at, most, frame) ||
        !readWord(text, at, " of ") || !readCount(text, at, most, frames) || at != text.size() ||
        frame > frames) {
        return false;
    }
    if (mShares.size() != devices) {
        mShares.assign(devices, 0.0);
    }
    mShares[device - 1] = std::max(mShares[device - 1], (double)frame / frames);
    mText = wxString::Format(
        wxGetTranslation(wxString::FromUTF8("Device %lu of %lu \xC2\xB7 frame %lu of %lu")), device,
        devices, frame, frames);
    return true;
}

int ConverterProgress::percent() const {
    if (mShares.empty()) {
        return 0;
    }
    double sum = 0;
    for (double share : mShares) {
        sum += share;
    }
    return std::min(100, (int)(sum * 100 / mShares.size()));
}

} // namespace Tavisto
