// The settings of one conversion, and the converter's argument list.
#ifndef TAVISTO_PARAMETERS_H
#define TAVISTO_PARAMETERS_H

#include <wx/arrstr.h>
#include <wx/string.h>

#include <vector>

#include "Tavisto_Device.h"

namespace Tavisto {

class DevicesJson;

class Parameters {
public:
    enum Quality : unsigned {
        NOT_SET = 0,
        LOW = 1,
        MEDIUM = 2,
        HIGH = 3
    };
    static const int VALUE_NOT_SET = -1;

    Parameters();
    Parameters(const Parameters& other) = default;
    Parameters& operator=(const Parameters& other) = default;
    virtual ~Parameters();

    void setInputFile(const wxString& value) { mInputFile = value; }
    const wxString& getInputFile() const { return mInputFile; }
    void setOutputLocation(const wxString& value) { mOutputLocation = value; }
    const wxString& getOutputLocation() const { return mOutputLocation; }
    void setResourceIdentifier(const wxString& value) { mResourceIdentifier = value; }
    const wxString& getResourceIdentifier() const { return mResourceIdentifier; }
    void setAlphaChannelFile(const wxString& value) { mAlphaChannelFile = value; }
    const wxString& getAlphaChannelFile() const { return mAlphaChannelFile; }

    void setDevices(const std::vector<Device>& devices) { mDevices = devices; }
    void addDevice(const Device& device) { mDevices.push_back(device); }
    const std::vector<Device>& getDevices() const { return mDevices; }

    void setImageQuality(Quality value) { mImageQuality = value; }
    Quality getImageQuality() const { return mImageQuality; }
    void setScalingQuality(Quality value) { mScalingQuality = value; }
    Quality getScalingQuality() const { return mScalingQuality; }
    void setFramesPerSecond(int value) { mFramesPerSecond = value; }
    int getFramesPerSecond() const { return mFramesPerSecond; }
    void setColorDepth(int value) { mColorDepth = value; }
    int getColorDepth() const { return mColorDepth; }
    void setCompressionLevel(int value) { mCompressionLevel = value; }
    int getCompressionLevel() const { return mCompressionLevel; }

    void setSize(int width, int height) {
        mWidth = width;
        mHeight = height;
    }
    int getWidth() const { return mWidth; }
    int getHeight() const { return mHeight; }
    void setFullScreen() { setSize(VALUE_NOT_SET, VALUE_NOT_SET); }
    bool isFullScreen() const { return mWidth == VALUE_NOT_SET || mHeight == VALUE_NOT_SET; }

    static Quality qualityFromInt(int value);

    // The converter's switches and values, one element each; unset settings
    // are left off so that the converter applies its own defaults.
    wxArrayString getParameterArray() const;
    // The same switches as the converter's program receives them once its
    // command string is split: each value as it is, without quotes.
    wxArrayString getConverterArguments() const;
    // A value as one word of the converter's command string: in double
    // quotes, with '"' and '\\' escaped, so that splitting the string by
    // Unix rules gives the value back unchanged.
    static wxString quotedWord(const wxString& value);
    // A value read from a file (a resource id, device ids) as one word: as
    // it is when it holds nothing the splitting would act on, else quoted,
    // so that no such value can add words to the command.
    static wxString valueWord(const wxString& value);

    // Fills the record from an animation manifest: its setting lines, and
    // its device lines as the catalogue's devices (appended).
    void loadFromTvmFile(const wxString& filePath, const DevicesJson& devicesJson);
    // A relative path made absolute against cwd ("." gives cwd itself,
    // without a trailing separator); an absolute one unchanged.
    static wxString convertToAbsolutePath(const wxString& value, const wxString& cwd);

private:
    // The switches and values; quoted for the command string, or not.
    wxArrayString switchWords(bool forCommandString) const;

    wxString mInputFile;
    wxString mOutputLocation;
    wxString mResourceIdentifier;
    wxString mAlphaChannelFile;
    std::vector<Device> mDevices;
    Quality mImageQuality;
    Quality mScalingQuality;
    int mFramesPerSecond;
    int mColorDepth;
    int mCompressionLevel;
    int mWidth;
    int mHeight;
};

} // namespace Tavisto

#endif // TAVISTO_PARAMETERS_H
