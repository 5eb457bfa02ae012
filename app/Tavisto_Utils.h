// Helpers shared by the program's top-level windows.
#ifndef TAVISTO_UTILS_H
#define TAVISTO_UTILS_H

class wxIcon;
class wxTopLevelWindow;
class wxWindow;

namespace Tavisto {
namespace Utils {

// Gives the window the application icon.
void setWindowIcons(wxTopLevelWindow* window);

// The application icon, for the About box.
wxIcon programIcon();

// Keeps a scrolled window's scroll bars on screen. GTK's overlay bars
// appear only under a moving pointer, so a zoomed picture wider than the
// window looked cut off at its edge, with nothing saying it scrolls.
void showClassicScrollBars(wxWindow* scrolled);

} // namespace Utils
} // namespace Tavisto

#endif // TAVISTO_UTILS_H
