// Reads arbitrary bytes as a project's manifest (Load Project).
#include <wx/init.h>

#include <string>

#include "fuzz_support.h"
#include "Tavisto_QuollProject.h"

namespace {
std::string gPath;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static wxInitializer toolkit;
    gPath = fuzzFolder() + "/manifest.xml";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    writeInput(gPath, data, size);
    Tavisto::QuollProject project;
    project.parseXml(wxString::FromUTF8(gPath));
    return 0;
}
