#include "Tavisto_AnimationCheck.h"

#include <wx/filename.h>
#include <wx/intl.h>

#include <stdint.h>

#include <fstream>

#include "vid_tag.h"

namespace Tavisto {

namespace {

uint32_t le32(const unsigned char* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
unsigned le16(const unsigned char* p) {
    return (unsigned)p[0] | (unsigned)p[1] << 8;
}

wxString depthName(int bpp) {
    return wxString::Format(wxGetTranslation("%d-bit"), bpp);
}

} // namespace

wxString animationFileProblem(const wxString& path, const wxString& name, const Device& device) {
    if (!wxFileName::FileExists(path)) {
        return wxString::Format(wxGetTranslation("%s is missing from the output folder."), name);
    }
    std::ifstream in(std::string(path.fn_str()), std::ios::binary | std::ios::ate);
    const std::streamoff size = in ? (std::streamoff)in.tellg() : -1;
    unsigned char h[VID_HEADER_SIZE];
    in.seekg(0);
    if (size < VID_HEADER_SIZE || !in.read((char*)h, VID_HEADER_SIZE)) {
        return wxString::Format(
            wxGetTranslation("%s is too short to be an animation file (%lld bytes)."), name,
            (long long)std::max<std::streamoff>(size, 0));
    }
    const int bpp = h[VID_HDR_DEVICE_BPP];
    const unsigned width = le16(&h[VID_HDR_WIDTH]), height = le16(&h[VID_HDR_HEIGHT]);
    if (le32(&h[VID_HDR_SENTINEL]) != VID_HEADER_SENTINEL || (bpp != 1 && bpp != 8 && bpp != 16) ||
        width < 1 || height < 1 || width > VID_MAX_SIDE || height > VID_MAX_SIDE) {
        return wxString::Format(wxGetTranslation("%s is not an animation file."), name);
    }
    // Each record takes at least its palette marker and length.
    const uint64_t frames = le32(&h[VID_HDR_SIZE]);
    if ((uint64_t)VID_HEADER_SIZE + le16(&h[VID_HDR_EXTRA_LENGTH]) + 8 * frames > (uint64_t)size) {
        return wxString::Format(
            wxGetTranslation("%s is too short for the %llu frames its header lists: it may have "
                             "been cut off."),
            name, (unsigned long long)frames);
    }
    // A file of another depth or size than the description's is drawn as
    // the file says, except an 8-bit one on a screen that is not: which of
    // the two 8-bit kinds it holds (RGB332 or ARGB2222) is the device's to
    // say, and another device's would draw it in wrong colours.
    if (bpp == 8 && device.getBitsPerPixel() > 0 && device.getBitsPerPixel() != 8) {
        return wxString::Format(
            wxGetTranslation("%s was made for a %s screen; this device's is %s."), name,
            depthName(bpp), depthName(device.getBitsPerPixel()));
    }
    return wxString();
}

} // namespace Tavisto
