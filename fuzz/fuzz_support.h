// What the readers' fuzz targets share: a private folder for the input file
// of each run (in memory where the machine has /dev/shm).
#ifndef TAVISTO_FUZZ_SUPPORT_H
#define TAVISTO_FUZZ_SUPPORT_H

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

// A new empty folder; the harness is broken if there is none.
inline std::string fuzzFolder() {
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string dir = std::string(base) + "/tavisto-fuzz-XXXXXX";
    if (mkdtemp(&dir[0]) == nullptr) {
        abort();
    }
    return dir;
}

// Puts a run's input in a file, as the readers only read files.
inline void writeInput(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr || (size > 0 && fwrite(data, 1, size, f) != size)) {
        abort();
    }
    fclose(f);
}

#endif
