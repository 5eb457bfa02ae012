// Why a device's animation file cannot be shown, in words for the viewer:
// a plain function, so that the reasons are tested without a window.
#ifndef TAVISTO_ANIMATIONCHECK_H
#define TAVISTO_ANIMATIONCHECK_H

#include <wx/string.h>

#include "Tavisto_Device.h"

namespace Tavisto {

// Empty when the file at `path` (named `name` in messages) is an animation
// file this device can show; otherwise one sentence: the file is missing,
// too short, not an animation file, or made for another screen's depth or
// (when the conversion was full screen) size.
wxString animationFileProblem(const wxString& path, const wxString& name, const Device& device,
                              bool fullScreen);

} // namespace Tavisto

#endif // TAVISTO_ANIMATIONCHECK_H
