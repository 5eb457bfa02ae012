// The window on screen while the converter runs, and the object that runs
// it: "Processing Animations" above an activity bar. The converter runs to
// its end while the window's events go on; its error lines are kept for
// the caller.
#ifndef TAVISTO_PROCESSINGFRAME_H
#define TAVISTO_PROCESSINGFRAME_H

#include <wx/arrstr.h>
#include <wx/frame.h>

#include "Tavisto_Generation.h"
#include "Tavisto_Parameters.h"

class wxGauge;

namespace Tavisto {

struct TestAccess;

class ProcessingFrame : public wxFrame {
public:
    ProcessingFrame(wxWindow* parent, const wxPoint& pos, const wxSize& size);
    virtual ~ProcessingFrame();

    // Runs the converter for these settings and returns when it has ended.
    // True when it exited with code 0.
    bool process(const Parameters& parameters);
    bool hasErrorMessage() const { return !mErrorMessage.empty(); }
    const wxString& getErrorMessage() const { return mErrorMessage; }

    // The converter's command line: java, the archive in the resources
    // folder, the main class, then the settings' switches.
    static wxString buildCommand(const Parameters& parameters, const wxString& resourcesDir);
    // The messages of the lines that begin with "ERROR", one per line.
    static wxString collectErrors(const wxArrayString& errorLines);

private:
    void onClose(wxCloseEvent& event);

    wxGauge* mProgressGauge;
    wxString mErrorMessage;
    bool mRunning; // a close request waits until the converter has ended

    friend struct TestAccess;
};

} // namespace Tavisto

#endif // TAVISTO_PROCESSINGFRAME_H
