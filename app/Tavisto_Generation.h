// What the Generate command decides without a window: whether the settings
// can be converted, the converter's command line, and the messages of its
// error lines. The main window and the processing window call these.
#ifndef TAVISTO_GENERATION_H
#define TAVISTO_GENERATION_H

#include <wx/arrstr.h>
#include <wx/string.h>

#include <vector>

#include "Tavisto_Parameters.h"

namespace Tavisto {

// The first problem that keeps these settings from being converted, in
// the order the checks are made; empty when there is none.
wxString generationProblem(const Parameters& parameters);

// The converter's command line: java, the archive in the resources folder,
// the main class, then the settings' switches.
wxString converterCommand(const Parameters& parameters, const wxString& resourcesDir);

// The messages of the lines that begin with "ERROR", one per line.
wxString converterErrors(const wxArrayString& errorLines);

} // namespace Tavisto

#endif // TAVISTO_GENERATION_H
