// Tavisto: converts short animations into per-device animation files for
// Orbisk watches and previews them as the watch decodes them.
#include <wx/app.h>

#include "Tavisto_App.h"

int main(int argc, char** argv) {
    // Named here, the application object is linked in from its library.
    wxApp::SetInstance(new Tavisto::App());
    return wxEntry(argc, argv);
}
