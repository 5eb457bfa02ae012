// Where the SDK keeps its device folder, as the SDK manager records it.
#ifndef TAVISTO_SDKLOCATION_H
#define TAVISTO_SDKLOCATION_H

#include <wx/string.h>

namespace Tavisto {

class SdkLocation {
public:
    static const char* const LOCATION_FILE_NAME; // "sdkmanager-download-location.cfg"

    // ~/.Korvane/Orbisk/ for the given home folder.
    static wxString settingsDirectory(const wxString& homeDirectory);
    // The user's own: from the toolkit's user data folder.
    static wxString userSettingsDirectory();

    // The "Devices" folder: inside the folder named by the first line of the
    // location file when there is one (a directory, with or without a
    // trailing separator), else inside the settings folder. A location file
    // that cannot be read, or whose first line is empty, gives the relative
    // folder "Devices".
    static wxString devicesDirectory(const wxString& settingsDir);
};

} // namespace Tavisto

#endif // TAVISTO_SDKLOCATION_H
