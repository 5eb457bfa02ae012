#include "Tavisto_QuollProject.h"

#include <wx/log.h>
#include <wx/xml/xml.h>

namespace Tavisto {

QuollProject::QuollProject() {}

QuollProject::~QuollProject() {}

bool QuollProject::parseXml(const wxString& xmlPath) {
    wxXmlDocument document;
    {
        // A broken file is reported by the caller in its own words.
        wxLogNull quiet;
        if (!document.Load(xmlPath, "UTF-8", wxXMLDOC_NONE)) {
            return false;
        }
    }
    const wxXmlNode* root = document.GetRoot();
    if (root == nullptr || root->GetName() != "ob:manifest") {
        return false;
    }
    const wxXmlNode* application = root->GetChildren();
    while (application != nullptr && application->GetType() == wxXML_COMMENT_NODE) {
        application = application->GetNext();
    }
    if (application == nullptr || application->GetName() != "ob:application") {
        return false;
    }
    for (const wxXmlNode* products = application->GetChildren(); products != nullptr;
         products = products->GetNext()) {
        if (products->GetType() == wxXML_COMMENT_NODE || products->GetName() != "ob:products") {
            continue;
        }
        for (const wxXmlNode* product = products->GetChildren(); product != nullptr;
             product = product->GetNext()) {
            if (product->GetType() == wxXML_ELEMENT_NODE && product->GetName() == "ob:product") {
                mDevices.Add(product->GetAttribute("id", wxEmptyString));
            }
        }
    }
    return !mDevices.empty();
}

} // namespace Tavisto
