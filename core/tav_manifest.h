// The animation manifest's text format, in one place: the converter writes
// manifests with these functions, and the window's two readers are here
// side by side, line by line (the window only opens the file and hands
// each line over). No toolkit: text is UTF-8.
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
// The manifest's name in the output folder: the source's name without
// its extension, then ".tvm" ("clip.gif" gives "clip.tvm").
extern const char* const kManifestExtension;
std::string manifestFileName(const std::string& sourcePath);

std::string manifestSettingLine(const char* key, const std::string& value);
// "<part number>=<file name, each = as \=>\n".
std::string manifestDeviceLine(const std::string& partNumber, const std::string& fileName);

// Splits at every `separator`; a backslash directly before one is dropped
// and that separator kept as a character. A trailing separator leaves an
// empty last part; an empty text is one empty part.
std::vector<std::string> splitEscaped(const std::string& text, char separator);

// ---- The window's two readers, one line at a time ----
//
// The settings reader (File > Load Animation) rebuilds the settings from
// the "#" lines and takes the part number of each device line; the mapping
// reader (the viewer) takes part number and file name. They were written
// apart and differ on a few device lines, which both keep:
// - a line ending in "=": the settings reader counts the empty part after
//   it (so "P=f=" has three parts and "P=" two), the mapping reader does
//   not (as the toolkit's tokenizer splits);
// - spaces around "=": the settings reader trims the part number, the
//   mapping reader only the whole line;
// - spaces before a "#": the mapping reader trims first and takes the
//   line for a comment; the settings reader does not.
// Both honour "\=", which the writer puts for every "=" of a file name
// (a name with "=" in it would otherwise be lost to the viewer).

// The settings reader's "#" line: split at every ":" followed by white
// space; exactly two pieces (an empty one after the last split does not
// count), the value the second trimmed. The key is the first of the keys
// above that the line starts with; false for a line that is not a "#" line,
// has not two pieces, or starts with no key.
bool readSettingLine(const std::string& line, const char*& key, std::string& value);

// The settings reader's device line: split at every unescaped "=", a
// trailing "=" leaving an empty last part; exactly two parts. The part
// number is the first, trimmed.
bool readSettingsDeviceLine(const std::string& line, std::string& partNumber);

// The mapping reader's line: trimmed; empty and "#" lines are not device
// lines. Split at every unescaped "=", an empty part after a final "="
// not counted; exactly two parts, taken as they are.
bool readMappingLine(const std::string& line, std::string& partNumber, std::string& fileName);

} // namespace tav

#endif
