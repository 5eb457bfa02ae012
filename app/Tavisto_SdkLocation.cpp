#include "Tavisto_SdkLocation.h"

#include <wx/filename.h>
#include <wx/stdpaths.h>

#include <string>

#include "tav_devices.h"

namespace Tavisto {

const char* const SdkLocation::LOCATION_FILE_NAME = tav::kLocationFileName;

namespace {

std::string bytes(const wxString& path) {
    return std::string(path.fn_str());
}

wxString text(const std::string& path) {
    return wxString(path.c_str(), *wxConvFileName);
}

} // namespace

wxString SdkLocation::settingsDirectory(const wxString& homeDirectory) {
    return text(tav::sdkSettingsDirectory(bytes(homeDirectory)));
}

wxString SdkLocation::userSettingsDirectory() {
    // The user data folder is ~/.<program>; its parent is the home folder.
    wxFileName dataDir = wxFileName::DirName(wxStandardPaths::Get().GetUserDataDir());
    dataDir.RemoveLastDir();
    return settingsDirectory(dataDir.GetPath(wxPATH_GET_VOLUME));
}

wxString SdkLocation::devicesDirectory(const wxString& settingsDir) {
    return text(tav::sdkDevicesDirectory(bytes(settingsDir)));
}

} // namespace Tavisto
