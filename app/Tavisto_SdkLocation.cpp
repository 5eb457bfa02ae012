#include "Tavisto_SdkLocation.h"

#include <wx/filename.h>
#include <wx/stdpaths.h>

#include <fstream>
#include <string>

namespace Tavisto {

const char* const SdkLocation::LOCATION_FILE_NAME = "sdkmanager-download-location.cfg";

wxString SdkLocation::settingsDirectory(const wxString& homeDirectory) {
    wxFileName dir = wxFileName::DirName(homeDirectory);
    dir.AppendDir(".Korvane");
    dir.AppendDir("Orbisk");
    return dir.GetPath(wxPATH_GET_VOLUME | wxPATH_GET_SEPARATOR);
}

wxString SdkLocation::userSettingsDirectory() {
    // The user data folder is ~/.<program>; its parent is the home folder.
    wxFileName dataDir = wxFileName::DirName(wxStandardPaths::Get().GetUserDataDir());
    dataDir.RemoveLastDir();
    return settingsDirectory(dataDir.GetPath(wxPATH_GET_VOLUME));
}

wxString SdkLocation::devicesDirectory(const wxString& settingsDir) {
    wxFileName location;
    const wxFileName locationFile(settingsDir, LOCATION_FILE_NAME);
    if (locationFile.FileExists()) {
        std::ifstream in(locationFile.GetFullPath().fn_str(), std::ios::binary);
        std::string line;
        if (in && std::getline(in, line, '\n')) {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back(); // written on Windows
            }
            wxString text(line.c_str(), wxConvLibc);
            if (text.empty() && !line.empty()) {
                text = wxString::FromUTF8(line.c_str()); // not in the locale's encoding
            }
            if (!text.empty()) {
                location.AssignDir(text);
            }
        }
    } else {
        location.AssignDir(settingsDir);
    }
    location.AppendDir("Devices");
    return location.GetFullPath();
}

} // namespace Tavisto
