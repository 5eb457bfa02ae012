// The device lines of an animation manifest: which file each device got.
#ifndef TAVISTO_TAVISTOMANIFEST_H
#define TAVISTO_TAVISTOMANIFEST_H

#include <wx/string.h>

#include <map>
#include <vector>

#include "Tavisto_Device.h"

namespace Tavisto {

class DevicesJson;

class TavistoManifest {
public:
    TavistoManifest();
    virtual ~TavistoManifest();

    // Adds every "<part number>=<file name>" line; a later line for a part
    // number replaces an earlier one. An unreadable file adds nothing.
    void parse(const wxString& path);
    // Whether a file may be opened as a manifest: false for one larger than
    // a manifest can be, or that is not a plain file; true when there is
    // nothing by that name, so that the open fails and is reported. Both
    // readers of manifests ask first.
    static bool mayRead(const wxString& path);
    static const size_t kMaxBytes = 1 << 20;
    // Lines longer than this are skipped: no manifest line comes near it.
    static const size_t kMaxLine = 4096;
    bool getFileName(const wxString& partNumber, wxString& filename) const;
    // The catalogue's devices that have a file, in part-number order.
    std::vector<Device> getDevices(const DevicesJson& devicesConfigs) const;

private:
    std::map<wxString, wxString> mMapping;
};

} // namespace Tavisto

#endif // TAVISTO_TAVISTOMANIFEST_H
