#include "Tavisto_SdkLocation.h"

#include <wx/ffile.h>
#include <wx/filename.h>
#include <wx/intl.h>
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

namespace {

wxString locationFile(const wxString& settingsDir) {
    return wxFileName(settingsDir, SdkLocation::LOCATION_FILE_NAME).GetFullPath();
}

} // namespace

wxString SdkLocation::missingSdkMessage(const wxString& settingsDir) {
    const wxString devices = devicesDirectory(settingsDir);
    if (wxFileName::DirExists(devices)) {
        return wxString();
    }
    const wxString file = locationFile(settingsDir);
    wxString why;
    if (wxFileName::FileExists(file)) {
        why = wxString::Format(
            wxGetTranslation("The SDK manager's location file, %s, names that folder's SDK; "
                             "correct it in the SDK manager."),
            file);
    } else {
        why = wxString::Format(
            wxGetTranslation("There is no SDK manager's location file (%s), so Tavisto looked in "
                             "its settings folder. You can choose the SDK folder, the one that "
                             "holds \"Devices\", and Tavisto will record it there."),
            file);
    }
    return wxString::Format(
               wxGetTranslation("No Orbisk devices were found: Tavisto looked for the SDK's "
                                "device folder at %s, which does not exist."),
               devices) +
           "\n\n" + why;
}

bool SdkLocation::canRecordSdkFolder(const wxString& settingsDir) {
    return !wxFileName::Exists(locationFile(settingsDir));
}

bool SdkLocation::recordSdkFolder(const wxString& settingsDir, const wxString& sdkFolder,
                                  wxString& problem) {
    if (!canRecordSdkFolder(settingsDir)) {
        problem =
            wxString::Format(wxGetTranslation("%s already exists; Tavisto leaves it as it is."),
                             locationFile(settingsDir));
        return false;
    }
    wxFileName folder = wxFileName::DirName(sdkFolder);
    folder.MakeAbsolute();
    if (!wxFileName::DirExists(wxFileName(folder.GetPath(), "Devices").GetFullPath())) {
        problem = wxString::Format(
            wxGetTranslation("%s holds no \"Devices\" folder: it is not an Orbisk SDK folder."),
            folder.GetPath());
        return false;
    }
    if (!wxFileName::Mkdir(settingsDir, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL)) {
        problem = wxString::Format(wxGetTranslation("%s cannot be created."), settingsDir);
        return false;
    }
    // The first line is the folder, as the SDK manager writes it.
    wxFFile out(locationFile(settingsDir), "w");
    if (!out.IsOpened() || !out.Write(folder.GetPath() + "\n") || !out.Close()) {
        problem =
            wxString::Format(wxGetTranslation("%s cannot be written."), locationFile(settingsDir));
        return false;
    }
    return true;
}

} // namespace Tavisto
