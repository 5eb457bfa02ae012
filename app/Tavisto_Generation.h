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

// How far the converter has got, from its progress lines ("device 1 of 2
// (id): frame 12 of 60"). Devices are coded side by side, so their lines
// interleave; the whole is the mean of each device's share.
class ConverterProgress {
public:
    // Takes one line of the converter's standard output. False, and
    // nothing changes, when it is not a progress line.
    bool take(const wxString& line);
    // The whole conversion, 0 to 100.
    int percent() const;
    // The last line in words, "Device 1 of 2 · frame 12 of 60"; empty
    // before the first.
    const wxString& text() const { return mText; }

private:
    std::vector<double> mShares; // per device, 0 to 1
    wxString mText;
};

} // namespace Tavisto

#endif // TAVISTO_GENERATION_H
