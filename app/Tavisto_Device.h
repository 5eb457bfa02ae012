// One target device: a plain value, copied freely.
#ifndef TAVISTO_DEVICE_H
#define TAVISTO_DEVICE_H

#include <wx/string.h>

namespace Tavisto {

class Device {
public:
    Device();
    Device(const wxString& partNumber, const wxString& displayName, const wxString& compilerName,
           bool isRGB332);
    virtual ~Device();

    const wxString& getPartNumber() const { return mPartNumber; }
    const wxString& getDisplayName() const { return mDisplayName; }
    const wxString& getCompilerName() const { return mCompilerName; }
    bool isRGB332() const { return mIsRGB332; }

    // The screen as the device's description gives it; 0 where it gives
    // none (a device made in code, or a description without a resolution).
    void setScreen(int width, int height, int bitsPerPixel);
    int getScreenWidth() const { return mScreenWidth; }
    int getScreenHeight() const { return mScreenHeight; }
    int getBitsPerPixel() const { return mBitsPerPixel; }

    // Display order: names compared ignoring case, with "ē" read as "e",
    // "í" as "i", and "™" and "®" left out.
    static bool displayOrderLess(const Device& a, const Device& b);
    static wxString displaySortKey(const wxString& displayName);

private:
    wxString mPartNumber;
    wxString mDisplayName;
    wxString mCompilerName;
    bool mIsRGB332;
    int mScreenWidth = 0, mScreenHeight = 0, mBitsPerPixel = 0;
};

} // namespace Tavisto

#endif // TAVISTO_DEVICE_H
