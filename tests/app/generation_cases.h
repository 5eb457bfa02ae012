// The Generate checks' cases, in the order the checks are made: the
// headless test runs them through the plain function and the window test
// through the Generate button.
#ifndef TAVISTO_TESTS_GENERATION_CASES_H
#define TAVISTO_TESTS_GENERATION_CASES_H

#include <string>
#include <vector>

#include "Tavisto_Parameters.h"

struct GenerationCase {
    const char* what;
    bool devices;
    std::string input, output;
    int width, height;
    const char* message; // "" when the settings can be converted

    // The record this case describes, with `device` when it has devices.
    Tavisto::Parameters parameters(const Tavisto::Device& device) const {
        Tavisto::Parameters p;
        if (devices) {
            p.addDevice(device);
        }
        p.setInputFile(input);
        p.setOutputLocation(output);
        p.setSize(width, height);
        return p;
    }
};

// `folder` exists; `gif` is a file in it.
inline std::vector<GenerationCase> generationCases(const std::string& folder,
                                                   const std::string& gif) {
    return {
        {"nothing", false, "", "", -1, -1, "Please select a device."},
        {"no input", true, folder + "/missing.gif", "", -1, -1,
         "The chosen input file does not exist."},
        {"a folder", true, folder, folder, -1, -1, "The chosen input file does not exist."},
        {"no output", true, gif, "", -1, -1, "Please select an output location."},
        {"both sizes 0", true, gif, folder, 0, 0, "The height must be greater than 0."},
        {"width 0", true, gif, folder, 0, 50, "The width must be greater than 0."},
        {"full screen", true, gif, folder, -1, -1, ""},
        {"a size", true, gif, folder, 120, 80, ""},
    };
}

#endif
