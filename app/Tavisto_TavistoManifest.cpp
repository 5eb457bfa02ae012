#include "Tavisto_TavistoManifest.h"

#include <wx/convauto.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/textfile.h>

#include <sys/stat.h>

#include "tav_manifest.h"
#include "Tavisto_DevicesJson.h"

namespace Tavisto {

TavistoManifest::TavistoManifest() {}

TavistoManifest::~TavistoManifest() {}

bool TavistoManifest::mayRead(const wxString& path) {
    // A manifest is a few short lines: anything much larger is not one, and
    // would hold the window up while it is read; a pipe or a device might
    // never end. A name with nothing behind it is for the open to refuse
    // (and the toolkit to report).
    struct stat st;
    if (stat(path.fn_str(), &st) != 0) {
        return true;
    }
    return S_ISREG(st.st_mode) && st.st_size <= (off_t)kMaxBytes;
}

void TavistoManifest::parse(const wxString& path) {
    // A failed open is reported by the toolkit, through its error log (a
    // message box in the window); nothing is added to it here.
    wxTextFile file;
    if (!mayRead(path) || !file.Open(path, wxConvAuto())) {
        return;
    }
    for (size_t i = 0; i < file.GetLineCount(); i++) {
        const wxString& line = file[i];
        if (line.length() > kMaxLine) {
            continue;
        }
        // What each line says is the manifest format's rule (tav_manifest.h).
        std::string part, name;
        if (tav::readMappingLine(line.utf8_string(), part, name)) {
            mMapping[wxString::FromUTF8(part)] = wxString::FromUTF8(name);
        }
    }
    file.Close();
}

bool TavistoManifest::getFileName(const wxString& partNumber, wxString& filename) const {
    auto it = mMapping.find(partNumber);
    if (it == mMapping.end()) {
        return false;
    }
    filename = it->second;
    return true;
}

std::vector<Device> TavistoManifest::getDevices(const DevicesJson& devicesConfigs) const {
    std::vector<Device> devices;
    for (const auto& entry : mMapping) {
        Device device;
        if (devicesConfigs.getDeviceByPartNumber(entry.first, device)) {
            devices.push_back(device);
        }
    }
    return devices;
}

} // namespace Tavisto
