// Small JSON files from outside (device descriptions): read whole, within a
// size and a nesting depth, and never with an exception escaping.
#ifndef TAV_JSON_H
#define TAV_JSON_H

#include <json/value.h>
#include <stddef.h>

#include <string>

namespace tav {

// A device description's size and nesting. Real ones are a few kilobytes
// and a few levels deep.
const size_t kMaxJsonBytes = 1 << 20;
const int kMaxJsonDepth = 64;

// False when the file cannot be read, is larger or deeper than the limits,
// or is not JSON.
bool readJsonFile(const std::string& path, Json::Value& root);

// JSON text already in memory, nested at most `maxDepth` levels.
bool parseJson(const std::string& text, Json::Value& root, int maxDepth = kMaxJsonDepth);

} // namespace tav

#endif
