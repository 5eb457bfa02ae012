// Writes tavisto-convert's manual page and bash completion at build time,
// from the same pieces as its --help.
//   tavisto-docs man DATE OUT
//   tavisto-docs completion TEMPLATE OUT
#include <stdio.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>

#include "cvt_help.h"

namespace {

bool writeFile(const char* path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    out.close();
    if (!out) {
        fprintf(stderr, "ERROR: %s: cannot be written\n", path);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && strcmp(argv[1], "man") == 0) {
        return writeFile(argv[3], cvt::manPage(argv[2])) ? 0 : 1;
    }
    if (argc == 4 && strcmp(argv[1], "completion") == 0) {
        std::ifstream in(argv[2], std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        if (!in) {
            fprintf(stderr, "ERROR: %s: cannot be read\n", argv[2]);
            return 1;
        }
        return writeFile(argv[3], cvt::completionScript(text.str())) ? 0 : 1;
    }
    fputs("Usage: tavisto-docs man DATE OUT | completion TEMPLATE OUT\n", stderr);
    return 2;
}
