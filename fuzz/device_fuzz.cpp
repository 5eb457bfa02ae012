// Reads arbitrary bytes as a device description in an SDK's device folder,
// through the shared catalogue, as the command line and the window use it.
#include <wx/init.h>

#include <string>

#include "cvt_device.h"
#include "fuzz_support.h"
#include "Tavisto_DevicesJson.h"

namespace {
std::string gFolder;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static wxInitializer toolkit;
    gFolder = fuzzFolder();
    if (system(("mkdir -p '" + gFolder + "/watch'").c_str()) != 0) {
        abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    writeInput(gFolder + "/watch/compiler.json", data, size);
    tav::DeviceCatalogue catalogue;
    std::string error;
    tav::readDeviceFolder(gFolder, catalogue, error);
    std::vector<std::string> errors;
    cvt::devicesNamed(catalogue, gFolder, "watch", errors);
    Tavisto::DevicesJson window;
    window.parseDevices(wxString::FromUTF8(gFolder));
    return 0;
}
