// Tavisto: converts short animations into per-device animation files for
// Orbisk watches and previews them as the watch decodes them.
#include <wx/app.h>

#include "Tavisto_App.h"

int main(int argc, char** argv) {
    // The toolkit reads its own standard options (--display, ...); the
    // program parses no command line of its own, so anything else is
    // ignored. The toolkit makes the application object through the
    // application macro (in Tavisto_App.cpp), which first checks that this
    // program and the toolkit's library were built with compatible options.
    return wxEntry(argc, argv);
}
