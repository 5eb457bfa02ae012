#include "zip_writer.h"

#include <zip.h>

bool writeZip(const std::string& path,
              const std::vector<std::pair<std::string, std::string>>& entries) {
    int code = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (z == nullptr) {
        return false;
    }
    // The sources must outlive zip_close, which writes them.
    std::vector<std::string> kept;
    kept.reserve(entries.size());
    for (const auto& e : entries) {
        kept.push_back(e.second);
        zip_source_t* source = zip_source_buffer(z, kept.back().data(), kept.back().size(), 0);
        if (source == nullptr || zip_file_add(z, e.first.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(source);
            zip_discard(z);
            return false;
        }
    }
    return zip_close(z) == 0;
}
