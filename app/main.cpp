// Tavisto: converts short animations into per-device animation files for
// Orbisk watches and previews them as the watch decodes them.
#include <wx/app.h>

#include "Tavisto_App.h"

int main(int argc, char** argv) {
    // The program takes no command line: its arguments are ignored, so
    // only the program's name reaches the toolkit (which would otherwise
    // read options of its own).
    int one = argc > 0 ? 1 : 0;
    // The toolkit makes the application object through the application
    // macro (in Tavisto_App.cpp), which first checks that this program and
    // the toolkit's library were built with compatible options.
    return wxEntry(one, argv);
}
