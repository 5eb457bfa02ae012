// The animation manifest's text format, in one place: the converter writes
// manifests with these functions and the window's two readers read them
// with them. No toolkit: text is UTF-8.
//
//   # <key>: <value>             a setting line (keys below)
//   <part number>=<file name>    a device line
//
// In a device line every "=" of the file name is written "\=": a backslash
// directly before a "=" is dropped when the line is read and that "=" is an
// ordinary character, so any name a source can give reads back.
#ifndef TAV_MANIFEST_H
#define TAV_MANIFEST_H

#include <string>
#include <vector>

namespace tav {

// The setting lines' keys, colon included.
extern const char* const kManifestVideoFile;
extern const char* const kManifestAlphaFile;
extern const char* const kManifestResourceId;
extern const char* const kManifestOutputPath;
extern const char* const kManifestResolution;
extern const char* const kManifestImageQuality;
extern const char* const kManifestFrameRate;
extern const char* const kManifestColorDepth;
extern const char* const kManifestScalingQuality;
extern const char* const kManifestCompression;
// A comment for the reader: the byte budget each device's file was fitted
// into. The window's readers take it as any other comment.
extern const char* const kManifestByteBudget;

// "<key> <value>\n".
std::string manifestSettingLine(const char* key, const std::string& value);
// "<part number>=<file name, each = as \=>\n".
std::string manifestDeviceLine(const std::string& partNumber, const std::string& fileName);

// Splits at every `separator`; a backslash directly before one is dropped
// and that separator kept as a character. A trailing separator leaves an
// empty last part; an empty text is one empty part.
std::vector<std::string> splitEscaped(const std::string& text, char separator);

} // namespace tav

#endif
