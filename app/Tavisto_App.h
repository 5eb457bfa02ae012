// The application object: starts the platform, opens the main window, and
// takes the platform down when the event loop ends.
#ifndef TAVISTO_APP_H
#define TAVISTO_APP_H

#include <wx/app.h>

namespace Korvane {
class System;
}

namespace Tavisto {

class MainFrame;

class App : public wxApp {
public:
    App();

    bool OnInit() override;
    int OnExit() override;

    MainFrame* GetFrame() { return mMainFrame; }
    // Closes the main window (and every window it owns) and opens a new one
    // in its place, as at start-up: for the window tests, each of which
    // starts from a fresh window. The program itself keeps its one main
    // window for its whole life.
    void reopenMainFrame();
    Korvane::System* getSystem() { return mSystem; }

private:
    void openMainFrame();

    MainFrame* mMainFrame;
    Korvane::System* mSystem;
};

} // namespace Tavisto

wxDECLARE_APP(Tavisto::App);

#endif // TAVISTO_APP_H
