// Reads arbitrary bytes as an animation manifest, through both of its
// readers: the device lines and the setting lines.
#include <wx/init.h>

#include <string>

#include "fuzz_support.h"
#include "Tavisto_DevicesJson.h"
#include "Tavisto_Parameters.h"
#include "Tavisto_TavistoManifest.h"

namespace {
std::string gPath;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static wxInitializer toolkit;
    gPath = fuzzFolder() + "/clip.tvm";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    writeInput(gPath, data, size);
    const wxString path = wxString::FromUTF8(gPath);
    Tavisto::TavistoManifest mapping;
    mapping.parse(path);
    Tavisto::DevicesJson catalogue;
    mapping.getDevices(catalogue);
    Tavisto::Parameters parameters;
    parameters.loadFromTvmFile(path, catalogue);
    return 0;
}
