#include "Tavisto_Generation.h"

#include <wx/file.h>
#include <wx/filename.h>
#include <wx/intl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tav_channel.h"
#include "tav_switches.h"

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
    // Ids become words of the converter's command: one each, or a value
    // could smuggle in switches of its own.
    const wxString id = parameters.getResourceIdentifier();
    if (!id.empty() && !tav::isOneWord(id.utf8_string())) {
        return wxGetTranslation(
            "The resource identifier must be one word, without spaces or control characters.");
    }
    for (const Device& device : parameters.getDevices()) {
        if (!tav::isOneWord(device.getCompilerName().utf8_string())) {
            return wxString::Format(
                wxGetTranslation("The device \"%s\" has an identifier the converter cannot take."),
                device.getDisplayName());
        }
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

} // namespace Tavisto
