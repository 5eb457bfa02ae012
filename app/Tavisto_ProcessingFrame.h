// The window on screen while the converter runs, and the object that runs
// it: a gauge and a line of text fed by the converter's progress lines, and
// "Cancel", which stops it. The converter's error lines are kept for the
// caller.
#ifndef TAVISTO_PROCESSINGFRAME_H
#define TAVISTO_PROCESSINGFRAME_H

#include <wx/arrstr.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include <string>

#include "Tavisto_Generation.h"
#include "Tavisto_Parameters.h"

class wxButton;
class wxGauge;
class wxGUIEventLoop;
class wxProcess;
class wxProcessEvent;
class wxStaticText;

namespace Tavisto {

struct TestAccess;

class ProcessingFrame : public wxFrame {
public:
    ProcessingFrame(wxWindow* parent, const wxPoint& pos, const wxSize& size);
    virtual ~ProcessingFrame();

    // Runs the converter for these settings. The window stays live while
    // it runs (the gauge moves, Cancel works); returns when the converter
    // has ended. True when it exited with code 0.
    bool process(const Parameters& parameters);
    bool hasErrorMessage() const { return !mErrorMessage.empty(); }
    const wxString& getErrorMessage() const { return mErrorMessage; }
    // Whether the last run ended because the user pressed Cancel; the
    // converter then left the output folder as it was.
    bool wasCancelled() const { return mCancelled; }

    // The converter's command line: java, the archive in the resources
    // folder, the main class, then the settings' switches.
    static wxString buildCommand(const Parameters& parameters, const wxString& resourcesDir);
    // The messages of the lines that begin with "ERROR", one per line.
    static wxString collectErrors(const wxArrayString& errorLines);

private:
    void onClose(wxCloseEvent& event);
    void onCancel(wxCommandEvent& event);
    void onTimer(wxTimerEvent& event);
    void onProcessEnded(wxProcessEvent& event);
    // Takes what the converter has written so far, line by line.
    void readOutput();
    void takeOutputLine(const wxString& line);

    wxGauge* mProgressGauge;
    wxString mErrorMessage;
    bool mRunning;
    wxStaticText* mStatusText;
    wxButton* mCancelButton;
    wxProcess* mProcess;
    long mPid;
    wxGUIEventLoop* mLoop; // the run's own loop, while it runs
    wxTimer mTimer;
    bool mEnded;
    int mExitCode;
    bool mCancelled;
    wxLongLong mCancelledAt; // ms; the converter is killed outright if slow to stop
    std::string mPendingOut;
    std::string mPendingErr;
    wxArrayString mErrorLines;
    ConverterProgress mProgress;

    friend struct TestAccess;
};

} // namespace Tavisto

#endif // TAVISTO_PROCESSINGFRAME_H
