#include "Tavisto_Utils.h"

#include <wx/icon.h>
#include <wx/toplevel.h>

#include "Tavisto_Icon.xpm"

namespace Tavisto {
namespace Utils {

void setWindowIcons(wxTopLevelWindow* window) {
    window->SetIcon(programIcon());
}

wxIcon programIcon() {
    return wxIcon(tavisto_icon_xpm);
}

} // namespace Utils
} // namespace Tavisto
