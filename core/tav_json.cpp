#include "tav_json.h"

#include <json/reader.h>

#include <fstream>
#include <memory>

namespace tav {

bool readJsonFile(const std::string& path, Json::Value& root) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::string text(kMaxJsonBytes + 1, '\0');
    in.read(&text[0], (std::streamsize)text.size());
    text.resize((size_t)in.gcount());
    if (text.size() > kMaxJsonBytes) {
        return false;
    }
    return parseJson(text, root);
}

bool parseJson(const std::string& text, Json::Value& root, int maxDepth) {
    // The reader throws when the nesting passes its stack limit, and may
    // for other malformed input: any of it is a file that cannot be read.
    try {
        Json::CharReaderBuilder builder;
        builder["stackLimit"] = maxDepth;
        const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        return reader->parse(text.data(), text.data() + text.size(), &root, nullptr);
    } catch (...) {
        root = Json::Value();
        return false;
    }
}

} // namespace tav
