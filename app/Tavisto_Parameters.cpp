#include "Tavisto_Parameters.h"

#include <wx/convauto.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/txtstrm.h>
#include <wx/wfstream.h>

#include <stdlib.h>

#include <algorithm>
#include <climits>
#include <string>

#include "tav_manifest.h"
#include "tav_switches.h"
#include "Tavisto_DevicesJson.h"
#include "Tavisto_TavistoManifest.h"

namespace Tavisto {

Parameters::Parameters()
    : mImageQuality(NOT_SET), mScalingQuality(NOT_SET), mFramesPerSecond(VALUE_NOT_SET),
      mColorDepth(VALUE_NOT_SET), mCompressionLevel(VALUE_NOT_SET), mWidth(VALUE_NOT_SET),
      mHeight(VALUE_NOT_SET) {}

Parameters::~Parameters() {}

Parameters::Quality Parameters::qualityFromInt(int value) {
    switch (value) {
        case LOW:
            return LOW;
        case MEDIUM:
            return MEDIUM;
        case HIGH:
            return HIGH;
        default:
            return NOT_SET;
    }
}

wxString Parameters::quotedWord(const wxString& value) {
    // The command string is split again by Unix rules, where a backslash
    // makes the next character ordinary, inside quotes too: escaping the
    // two characters that would end the word or be consumed brings every
    // path back as it was ("%s" alone lost a quote or backslash in it).
    wxString escaped;
    for (const wxUniChar ch : value) {
        if (ch == '"' || ch == '\\') {
            escaped += '\\';
        }
        escaped += ch;
    }
    return "\"" + escaped + "\"";
}

wxString Parameters::valueWord(const wxString& value) {
    for (const wxUniChar ch : value) {
        if (ch <= ' ' || ch >= 0x7f || ch == '"' || ch == '\'' || ch == '\\') {
            return quotedWord(value);
        }
    }
    return value.empty() ? quotedWord(value) : value;
}

wxArrayString Parameters::getParameterArray() const {
    return switchWords(true);
}

wxArrayString Parameters::getConverterArguments() const {
    return switchWords(false);
}

wxArrayString Parameters::switchWords(bool forCommandString) const {
    wxArrayString args;
    auto quoted = [forCommandString](const wxString& value) {
        return forCommandString ? quotedWord(value) : value;
    };
    // An id read from a file (a manifest, a device folder).
    auto idWord = [forCommandString](const wxString& value) {
        return forCommandString ? valueWord(value) : value;
    };
    // The switches' letters come from the converter's own table.
    auto flag = [](tav::Switch id) { return wxString(tav::switchRow(id).flag); };

    args.Add(flag(tav::Switch::Manifest));
    if (!mInputFile.empty()) {
        args.Add(flag(tav::Switch::Source));
        args.Add(quoted(mInputFile));
    }
    if (!mOutputLocation.empty()) {
        args.Add(flag(tav::Switch::Output));
        args.Add(quoted(mOutputLocation));
    }
    if (!mDevices.empty()) {
        wxString names;
        for (const Device& device : mDevices) {
            if (!names.empty()) {
                names += ":";
            }
            names += device.getCompilerName();
        }
        args.Add(flag(tav::Switch::Devices));
        args.Add(idWord(names));
    }
    if (!mResourceIdentifier.empty()) {
        args.Add(flag(tav::Switch::ResourceId));
        args.Add(idWord(mResourceIdentifier));
    }
    if (!mAlphaChannelFile.empty()) {
        args.Add(flag(tav::Switch::Alpha));
        args.Add(quoted(mAlphaChannelFile));
    }
    if (mImageQuality != NOT_SET) {
        args.Add(flag(tav::Switch::Quality));
        args.Add(wxString::Format("%d", (int)mImageQuality));
    }
    if (mScalingQuality != NOT_SET) {
        args.Add(flag(tav::Switch::Scaling));
        args.Add(wxString::Format("%d", (int)mScalingQuality));
    }
    if (mFramesPerSecond != VALUE_NOT_SET) {
        args.Add(flag(tav::Switch::FrameRate));
        args.Add(wxString::Format("%d", mFramesPerSecond));
    }
    if (mColorDepth != VALUE_NOT_SET) {
        args.Add(flag(tav::Switch::ColourDepth));
        args.Add(wxString::Format("%d", mColorDepth));
    }
    if (mCompressionLevel != VALUE_NOT_SET) {
        args.Add(flag(tav::Switch::Compression));
        args.Add(wxString::Format("%d", mCompressionLevel));
    }
    if (mWidth != VALUE_NOT_SET && mHeight != VALUE_NOT_SET) {
        args.Add(flag(tav::Switch::Size));
        args.Add(wxString::Format("%dx%d", mWidth, mHeight));
    }
    return args;
}

namespace {

// Splits at every unescaped `sep`; a backslash before `sep` makes it an
// ordinary character. A trailing separator leaves an empty last part.
// The manifest's escaping rule, on the toolkit's strings.
std::vector<wxString> splitEscaped(const wxString& text, char sep) {
    std::vector<wxString> parts;
    for (const std::string& part : tav::splitEscaped(text.utf8_string(), sep)) {
        parts.push_back(wxString::FromUTF8(part));
    }
    return parts;
}

// As strtol reads base 10: leading white space, a sign, digits; else 0.
// A number past what an int holds is held to its nearest end, as the
// settings page holds what is typed into it, rather than wrapped.
int decimal(const wxString& text) {
    const long value = strtol(text.utf8_str(), nullptr, 10);
    return (int)std::clamp<long>(value, INT_MIN, INT_MAX);
}

} // namespace

wxString Parameters::convertToAbsolutePath(const wxString& value, const wxString& cwd) {
    wxFileName path(value);
    if (path.IsAbsolute()) {
        return value;
    }
    if (path.GetFullName() == ".") {
        wxFileName dir = wxFileName::DirName(value);
        dir.MakeAbsolute(cwd);
        return dir.GetPath();
    }
    path.MakeAbsolute(cwd);
    return path.GetFullPath();
}

void Parameters::loadFromTvmFile(const wxString& filePath, const DevicesJson& devicesJson) {
    // A failed open is reported by the toolkit, through its error log (a
    // message box in the window); nothing is added to it here.
    wxFileInputStream* stream =
        TavistoManifest::mayRead(filePath) ? new wxFileInputStream(filePath) : nullptr;
    if (stream == nullptr || !stream->IsOk()) {
        delete stream;
        return;
    }
    const wxString dir = wxPathOnly(filePath);
    wxTextInputStream text(*stream, " \t", wxConvAuto());
    while (stream->IsOk() && !stream->Eof()) {
        const wxString line = text.ReadLine();
        if (line.length() > TavistoManifest::kMaxLine) {
            continue;
        }
        // What each line says is the manifest format's rule (tav_manifest.h).
        const std::string utf8 = line.utf8_string();
        const char* key = nullptr;
        std::string setting;
        std::string part;
        if (tav::readSettingLine(utf8, key, setting)) {
            const wxString value = wxString::FromUTF8(setting);
            if (key == tav::kManifestVideoFile) {
                setInputFile(convertToAbsolutePath(value, dir));
            } else if (key == tav::kManifestAlphaFile) {
                setAlphaChannelFile(value);
            } else if (key == tav::kManifestResourceId) {
                // Only an id the converter takes: one word, never switches
                // of its own.
                if (tav::isOneWord(setting)) {
                    setResourceIdentifier(value);
                }
            } else if (key == tav::kManifestOutputPath) {
                setOutputLocation(convertToAbsolutePath(value, dir));
            } else if (key == tav::kManifestResolution) {
                const std::vector<wxString> size = splitEscaped(value, 'x');
                if (size.size() >= 2) { // without an "x" there is no height to read
                    setSize(decimal(size[0]), decimal(size[1]));
                }
            } else if (key == tav::kManifestImageQuality) {
                setImageQuality(qualityFromInt(decimal(value)));
            } else if (key == tav::kManifestFrameRate) {
                setFramesPerSecond(decimal(value));
            } else if (key == tav::kManifestColorDepth) {
                setColorDepth(decimal(value));
            } else if (key == tav::kManifestScalingQuality) {
                setScalingQuality(qualityFromInt(decimal(value)));
            } else if (key == tav::kManifestCompression) {
                setCompressionLevel(decimal(value));
            }
        } else if (tav::readSettingsDeviceLine(utf8, part)) {
            Device device;
            if (devicesJson.getDeviceByPartNumber(wxString::FromUTF8(part), device)) {
                addDevice(device);
            }
        }
    }
    delete stream;
}

} // namespace Tavisto
