#include "Tavisto_Device.h"

namespace Tavisto {

Device::Device() : mIsRGB332(false) {}

Device::Device(const wxString& partNumber, const wxString& displayName,
               const wxString& compilerName, bool isRGB332)
    : mPartNumber(partNumber), mDisplayName(displayName), mCompilerName(compilerName),
      mIsRGB332(isRGB332) {}

Device::~Device() {}

void Device::setScreen(int width, int height, int bitsPerPixel) {
    mScreenWidth = width;
    mScreenHeight = height;
    mBitsPerPixel = bitsPerPixel;
}

wxString Device::displaySortKey(const wxString& displayName) {
    wxString key = displayName;
    key.Replace(wxString::FromUTF8("\xC4\x93"), "e");    // ē
    key.Replace(wxString::FromUTF8("\xC3\xAD"), "i");    // í
    key.Replace(wxString::FromUTF8("\xE2\x84\xA2"), ""); // ™
    key.Replace(wxString::FromUTF8("\xC2\xAE"), "");     // ®
    return key;
}

bool Device::displayOrderLess(const Device& a, const Device& b) {
    return displaySortKey(a.mDisplayName).CmpNoCase(displaySortKey(b.mDisplayName)) < 0;
}

} // namespace Tavisto
