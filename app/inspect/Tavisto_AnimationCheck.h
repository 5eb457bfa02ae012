// Why a device's animation file cannot be shown, in words for the viewer:
// a plain function, so that the reasons are tested without a window.
#ifndef TAVISTO_ANIMATIONCHECK_H
#define TAVISTO_ANIMATIONCHECK_H

#include <wx/string.h>

#include "Tavisto_Device.h"

namespace Tavisto {

// Empty when the file at `path` (named `name` in messages) is an animation
// file this device can show; otherwise one sentence: the file is missing,
// too short, not an animation file, or an 8-bit file for a device that is
// not 8-bit (whose colours would be read as another 8-bit kind's).
wxString animationFileProblem(const wxString& path, const wxString& name, const Device& device);

} // namespace Tavisto

#endif // TAVISTO_ANIMATIONCHECK_H
