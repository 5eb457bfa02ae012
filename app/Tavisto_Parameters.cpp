#include "Tavisto_Parameters.h"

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

wxArrayString Parameters::getParameterArray() const {
    wxArrayString args;
    auto quoted = [](const wxString& value) { return wxString::Format("\"%s\"", value); };

    args.Add("-w");
    if (!mInputFile.empty()) {
        args.Add("-v");
        args.Add(quoted(mInputFile));
    }
    if (!mOutputLocation.empty()) {
        args.Add("-o");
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
        args.Add("-d");
        args.Add(names);
    }
    if (!mResourceIdentifier.empty()) {
        args.Add("-e");
        args.Add(mResourceIdentifier);
    }
    if (!mAlphaChannelFile.empty()) {
        args.Add("-a");
        args.Add(quoted(mAlphaChannelFile));
    }
    if (mImageQuality != NOT_SET) {
        args.Add("-q");
        args.Add(wxString::Format("%d", (int)mImageQuality));
    }
    if (mScalingQuality != NOT_SET) {
        args.Add("-s");
        args.Add(wxString::Format("%d", (int)mScalingQuality));
    }
    if (mFramesPerSecond != VALUE_NOT_SET) {
        args.Add("-f");
        args.Add(wxString::Format("%d", mFramesPerSecond));
    }
    if (mColorDepth != VALUE_NOT_SET) {
        args.Add("-c");
        args.Add(wxString::Format("%d", mColorDepth));
    }
    if (mCompressionLevel != VALUE_NOT_SET) {
        args.Add("-p");
        args.Add(wxString::Format("%d", mCompressionLevel));
    }
    if (mWidth != VALUE_NOT_SET && mHeight != VALUE_NOT_SET) {
        args.Add("-r");
        args.Add(wxString::Format("%dx%d", mWidth, mHeight));
    }
    return args;
}

} // namespace Tavisto
