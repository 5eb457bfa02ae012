// Reads the device list of a watch-app project's manifest XML.
#ifndef TAVISTO_QUOLLPROJECT_H
#define TAVISTO_QUOLLPROJECT_H

#include <wx/arrstr.h>
#include <wx/string.h>

namespace Tavisto {

class QuollProject {
public:
    QuollProject();
    virtual ~QuollProject();

    // Appends the "id" of every ob:manifest/ob:application/ob:products/
    // ob:product in document order. True when at least one was found.
    bool parseXml(const wxString& xmlPath);
    const wxArrayString& getDevices() const { return mDevices; }

private:
    wxArrayString mDevices;
};

} // namespace Tavisto

#endif // TAVISTO_QUOLLPROJECT_H
