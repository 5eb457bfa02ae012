// Tavisto: converts short animations into per-device animation files for
// Orbisk watches and previews them as the watch decodes them.
#include <stdio.h>
#include <string.h>
#include <wx/app.h>

#include "tav_switches.h"
#include "Tavisto_App.h"

int main(int argc, char** argv) {
    // Answered before the toolkit starts, so that it works without a
    // display (in scripts, on a build machine).
    if (argc == 2 && strcmp(argv[1], "--version") == 0) {
        printf("tavisto %s\n", tav::version());
        return 0;
    }
    // The toolkit makes the application object through the application
    // macro (in Tavisto_App.cpp), which first checks that this program and
    // the toolkit's library were built with compatible options.
    return wxEntry(argc, argv);
}
