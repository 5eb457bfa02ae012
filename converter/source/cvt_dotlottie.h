// The .lottie container, which Lottie tools export by default: a zip of a
// manifest, one or more animations and their pictures. Read with libzip.
#ifndef CVT_DOTLOTTIE_H
#define CVT_DOTLOTTIE_H

#include <string>

namespace cvt {

// The most a .lottie may unpack to, all its entries together, and how
// many entries it may hold: real ones hold an animation or a few and their
// pictures, a few megabytes.
extern const size_t kMaxDotLottieBytes;
extern const int kMaxDotLottieEntries;

// Bytes as base64 text, as a "data:" address carries a picture.
std::string base64(const std::string& bytes);

// Whether the file starts as a zip archive does.
bool isZip(const std::string& path);

// The animation a .lottie plays first (the manifest's initial or active
// one, else its first), as Lottie text with the pictures it uses from the
// container embedded in it. False, with a reason, when the container is
// not one, is damaged, unpacks to more than the limits, holds a path
// outside itself, or lacks the animation or a picture it names.
bool unpackDotLottie(const std::string& path, std::string& text, std::string& error);

} // namespace cvt

#endif
