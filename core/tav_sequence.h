// Numbered picture sequences: "frame_%04d.png" (printf-style) names the
// pictures frame_0001.png, frame_0002.png, ...; a folder names the PNG
// pictures in it, in name order. Shared by the converter, which reads them,
// and the window, which checks that a source exists before it converts.
#ifndef TAV_SEQUENCE_H
#define TAV_SEQUENCE_H

#include <stddef.h>

#include <string>
#include <vector>

namespace tav {

// True for a folder, or for a printf-style pattern that is not itself the
// name of a file.
bool isPictureSequence(const std::string& path);

// The pictures of a sequence, in order. False, with a message, when there
// are none, more than `limit`, a gap in the numbers, or a member that is
// not a regular file.
bool sequenceFiles(const std::string& path, std::vector<std::string>& files, std::string& error,
                   size_t limit);

} // namespace tav

#endif
