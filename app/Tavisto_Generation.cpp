#include "Tavisto_Generation.h"

#include <wx/file.h>
#include <wx/filename.h>
#include <wx/intl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tav_channel.h"

namespace Tavisto {

wxString generationProblem(const Parameters& parameters) {
    if (parameters.getDevices().empty()) {
        return wxGetTranslation("Please select a device.");
    }
    // A file: a folder or a numbered pattern counts as missing here (the
    // command line still reads them).
    if (!wxFile::Exists(parameters.getInputFile())) {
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
    words.Add(Parameters::quotedWord(wxFileName(resourcesDir, "velmark.jar").GetFullPath()));
    words.Add("com.korvane.velmark.tavisto.Tavisto");
    for (const wxString& word : parameters.getParameterArray()) {
        words.Add(word);
    }
    return wxJoin(words, ' ', '\0');
}

wxString converterErrors(const wxArrayString& errorLines) {
    wxString message;
    for (const wxString& line : errorLines) {
        std::string text;
        if (tav::readErrorLine(line.utf8_string(), text)) {
            message += wxString::FromUTF8(text) + "\n";
        }
    }
    return message;
}

bool ConverterProgress::take(const wxString& line) {
    tav::ProgressStep step;
    if (!tav::readProgressLine(line.utf8_string(), step)) {
        return false;
    }
    if (mShares.size() != step.devices) {
        mShares.assign(step.devices, 0.0);
    }
    mShares[step.device - 1] = std::max(mShares[step.device - 1], (double)step.frame / step.frames);
    mText = wxString::Format(
        wxGetTranslation(wxString::FromUTF8("Device %lu of %lu \xC2\xB7 frame %lu of %lu")),
        step.device, step.devices, step.frame, step.frames);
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
