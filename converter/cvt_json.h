// Small JSON files from outside (device descriptions): read whole, within a
// size and a nesting depth, and never with an exception escaping.
#ifndef CVT_JSON_H
#define CVT_JSON_H

#include <json/value.h>

#include <string>

#include "cvt_limits.h"

namespace cvt {

// False when the file cannot be read, is larger or deeper than the limits,
// or is not JSON.
bool readJsonFile(const std::string& path, Json::Value& root);

} // namespace cvt

#endif
