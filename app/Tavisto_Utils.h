// Helpers shared by the program's top-level windows.
#ifndef TAVISTO_UTILS_H
#define TAVISTO_UTILS_H

class wxTopLevelWindow;

namespace Tavisto {
namespace Utils {

// Gives the window the application icon.
void setWindowIcons(wxTopLevelWindow* window);

} // namespace Utils
} // namespace Tavisto

#endif // TAVISTO_UTILS_H
