// What the two settings pages show, as plain values, and how those map to
// and from the settings record. The pages copy their controls into these
// and out of them; the mapping itself runs (and is tested) without a
// window.
#ifndef TAVISTO_PAGEFIELDS_H
#define TAVISTO_PAGEFIELDS_H

#include <wx/string.h>

#include <vector>

#include "Tavisto_Device.h"
#include "Tavisto_Parameters.h"

namespace Tavisto {

// The "Settings" page.
struct SettingsFields {
    wxString source;
    wxString output;
    wxString identifier;
    bool fullScreen = true;
    wxString width;
    wxString height;
    int quality = 2; // the quality list's item: 0 Low, 1 Medium, 2 High
    // Shown: the devices to check (by display name); read: the checked ones.
    std::vector<Device> devices;
};

// The "Advanced" page. A list's item 0 is "Default"; the colour depth's and
// the compression's item n is the number n, the scaling's 1 Low, 2 Medium,
// 3 High.
struct AdvancedFields {
    bool defaultFrameRate = true;
    int frameRate = 10; // what the frame-rate box shows while it is unused
    int colourDepth = 0;
    int compression = 0;
    int scaling = 0;
    wxString alpha;
};

// The items the advanced page's number lists have after "Default": as many
// as the converter accepts.
int colourDepthItems();
int compressionItems();

// The fields that show the record. A field the record has no value for
// keeps what it shows (a size side that is unset, a quality or scaling out
// of range).
void showParameters(const Parameters& parameters, SettingsFields& fields);
void showParameters(const Parameters& parameters, AdvancedFields& fields);

// Writes what the fields say into the record; what they leave at a default
// is left as it was. The device choice is taken only when the page lists
// devices at all.
void readFields(const SettingsFields& fields, bool devicesListed, Parameters& parameters);
void readFields(const AdvancedFields& fields, Parameters& parameters);

} // namespace Tavisto

#endif // TAVISTO_PAGEFIELDS_H
