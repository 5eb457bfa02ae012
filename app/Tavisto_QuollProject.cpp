#include "Tavisto_QuollProject.h"

#include <string.h>
#include <wx/file.h>
#include <wx/log.h>
#include <wx/xml/xml.h>

namespace Tavisto {

namespace {

// A project manifest names a handful of products; these are far beyond any.
const wxFileOffset kMaxProjectBytes = 4 << 20;
const int kMaxProjectDepth = 64;

// Whether the elements of an XML text nest deeper than the limit. The XML
// tree is freed recursively, so a document deep enough would overflow the
// stack; this looks before the document is built. Comments, processing
// instructions, declarations and quoted values are stepped over.
bool nestsTooDeep(const std::string& xml) {
    int depth = 0;
    size_t at = 0;
    auto skipPast = [&](const char* end) {
        const size_t found = xml.find(end, at);
        at = found == std::string::npos ? xml.size() : found + strlen(end);
    };
    while ((at = xml.find('<', at)) != std::string::npos) {
        if (xml.compare(at, 4, "<!--") == 0) {
            skipPast("-->");
        } else if (xml.compare(at, 9, "<![CDATA[") == 0) {
            skipPast("]]>");
        } else if (xml.compare(at, 2, "<?") == 0) {
            skipPast("?>");
        } else if (xml.compare(at, 2, "<!") == 0 || xml.compare(at, 2, "</") == 0) {
            depth -= xml[at + 1] == '/' ? 1 : 0;
            skipPast(">");
        } else {
            // An opening tag, up to its '>' outside quotes.
            char quote = 0;
            size_t end = at + 1;
            for (; end < xml.size(); end++) {
                const char c = xml[end];
                if (quote != 0) {
                    quote = c == quote ? 0 : quote;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    break;
                }
            }
            if (end >= xml.size() || xml[end - 1] != '/') {
                if (++depth > kMaxProjectDepth) {
                    return true;
                }
            }
            at = end;
        }
    }
    return false;
}

// Whether the text declares entities (an internal DTD subset, or an
// ENTITY declaration). A project manifest has none, and an entity's text is
// built into the tree without being seen by the nesting count: 200,000
// closing tags hidden in one let that many levels through.
bool declaresEntities(const std::string& xml) {
    if (xml.find("<!ENTITY") != std::string::npos) {
        return true;
    }
    for (size_t at = 0; (at = xml.find("<!DOCTYPE", at)) != std::string::npos; at++) {
        const size_t end = xml.find('>', at);
        const size_t subset = xml.find('[', at);
        if (subset != std::string::npos && (end == std::string::npos || subset < end)) {
            return true;
        }
    }
    return false;
}

} // namespace

QuollProject::QuollProject() {}

QuollProject::~QuollProject() {}

bool QuollProject::parseXml(const wxString& xmlPath) {
    wxXmlDocument document;
    {
        wxFile file;
        wxLogNull quiet;
        if (!file.Open(xmlPath) || file.Length() < 0 || file.Length() > kMaxProjectBytes) {
            return false;
        }
        std::string text((size_t)file.Length(), '\0');
        if (file.Read(&text[0], text.size()) != (ssize_t)text.size() || declaresEntities(text) ||
            nestsTooDeep(text)) {
            return false;
        }
    }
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
