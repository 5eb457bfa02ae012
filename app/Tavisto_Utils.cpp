#include "Tavisto_Utils.h"

#include <wx/icon.h>
#include <wx/toplevel.h>

#ifdef __WXGTK3__
#include <gtk/gtk.h>
#endif

#include "Tavisto_Icon.xpm"

namespace Tavisto {
namespace Utils {

void setWindowIcons(wxTopLevelWindow* window) {
    window->SetIcon(programIcon());
}

wxIcon programIcon() {
    return wxIcon(tavisto_icon_xpm);
}

void showClassicScrollBars(wxWindow* scrolled) {
#ifdef __WXGTK3__
    // A window made with scroll bars is, beneath the toolkit, a GTK
    // scrolled window.
    GtkWidget* widget = scrolled->GetHandle();
    if (widget != nullptr && GTK_IS_SCROLLED_WINDOW(widget)) {
        gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(widget), FALSE);
    }
#else
    (void)scrolled;
#endif
}

} // namespace Utils
} // namespace Tavisto
