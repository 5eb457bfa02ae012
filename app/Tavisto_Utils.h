// Helpers shared by the program's top-level windows.
#ifndef TAVISTO_UTILS_H
#define TAVISTO_UTILS_H

class wxIcon;
class wxTopLevelWindow;

namespace Tavisto {
namespace Utils {

// Gives the window the application icon.
void setWindowIcons(wxTopLevelWindow* window);

// The application icon, for the About box.
wxIcon programIcon();

} // namespace Utils
} // namespace Tavisto

#endif // TAVISTO_UTILS_H
