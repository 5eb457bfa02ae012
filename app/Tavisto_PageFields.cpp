#include "Tavisto_PageFields.h"

#include <limits.h>

#include <algorithm>

#include "tav_switches.h"

namespace Tavisto {

namespace {

const int kDefaultItem = 0;

// The list item that shows a number from 1 to `items`, or "Default".
int numberItem(int value, int items) {
    return value >= 1 && value <= items ? value : kDefaultItem;
}

wxString trimmed(wxString text) {
    text.Trim(true);
    return text;
}

// A size field: digits only, but as many as the user likes; kept within
// int, and 0 when it holds no number.
int sizeValue(const wxString& text) {
    long value = 0;
    if (!text.ToLong(&value, 10)) {
        value = 0;
    }
    return (int)std::min(value, (long)INT_MAX);
}

} // namespace

int colourDepthItems() {
    return tav::switchRow(tav::Switch::ColourDepth).hi;
}

int compressionItems() {
    return tav::switchRow(tav::Switch::Compression).hi;
}

void showParameters(const Parameters& p, SettingsFields& f) {
    f.source = p.getInputFile();
    f.output = p.getOutputLocation();
    f.devices = p.getDevices();
    f.identifier = p.getResourceIdentifier();
    const int width = p.getWidth();
    const int height = p.getHeight();
    if (width == Parameters::VALUE_NOT_SET && height == Parameters::VALUE_NOT_SET) {
        f.fullScreen = true;
        f.width.clear();
        f.height.clear();
    } else {
        f.fullScreen = false;
        if (width != Parameters::VALUE_NOT_SET) {
            f.width = wxString::Format("%i", width);
        }
        if (height != Parameters::VALUE_NOT_SET) {
            f.height = wxString::Format("%i", height);
        }
    }
    const unsigned quality = p.getImageQuality();
    if (quality >= Parameters::LOW && quality <= Parameters::HIGH) {
        f.quality = (int)quality - 1;
    }
}

void readFields(const SettingsFields& f, bool devicesListed, Parameters& p) {
    p.setInputFile(f.source);
    p.setOutputLocation(f.output);
    if (devicesListed) {
        p.setDevices(f.devices);
    }
    const wxString identifier = trimmed(f.identifier);
    if (!identifier.empty()) {
        p.setResourceIdentifier(identifier);
    }
    if (f.fullScreen) {
        p.setFullScreen();
    } else {
        p.setSize(sizeValue(f.width), sizeValue(f.height));
    }
    if (f.quality >= 0 && f.quality <= 2) {
        p.setImageQuality(Parameters::qualityFromInt(f.quality + 1));
    }
}

void showParameters(const Parameters& p, AdvancedFields& f) {
    f.defaultFrameRate = p.getFramesPerSecond() == Parameters::VALUE_NOT_SET;
    f.frameRate = f.defaultFrameRate ? AdvancedFields().frameRate : p.getFramesPerSecond();
    f.colourDepth = numberItem(p.getColorDepth(), colourDepthItems());
    f.compression = numberItem(p.getCompressionLevel(), compressionItems());
    const unsigned scaling = p.getScalingQuality();
    if (scaling <= Parameters::HIGH) {
        f.scaling = (int)scaling;
    }
    f.alpha = p.getAlphaChannelFile();
}

void readFields(const AdvancedFields& f, Parameters& p) {
    if (!f.defaultFrameRate) {
        p.setFramesPerSecond(f.frameRate);
    }
    if (f.colourDepth > kDefaultItem) {
        p.setColorDepth(f.colourDepth);
    }
    if (f.compression > kDefaultItem) {
        p.setCompressionLevel(f.compression);
    }
    if (f.scaling > kDefaultItem) {
        p.setScalingQuality(Parameters::qualityFromInt(f.scaling));
    }
    const wxString alpha = trimmed(f.alpha);
    if (!alpha.empty()) {
        p.setAlphaChannelFile(alpha);
    }
}

} // namespace Tavisto
