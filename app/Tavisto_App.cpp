#include "Tavisto_App.h"

#include <wx/image.h>
#include <wx/stdpaths.h>

#include "Korvane_System.h"
#include "Tavisto_MainFrame.h"
#include "UNI_String.h"

// The entry point is main.cpp's (and the GUI tests' own main), so that both
// start the same application object.
wxIMPLEMENT_APP_NO_MAIN(Tavisto::App);

namespace Tavisto {

static_assert(sizeof(wchar_t) == sizeof(uchar_t32), "wide strings are UTF-32 on this host");

App::App() : mMainFrame(nullptr), mSystem(nullptr) {}

bool App::OnInit() {
    wxInitAllImageHandlers();

    // Volume 0 starts on the temporary folder; the preview moves it to each
    // conversion's output folder.
    const wxString tempDir = wxStandardPaths::Get().GetTempDir();
    const UNI::String root(reinterpret_cast<const uchar_t32*>(tempDir.wc_str()), (size_t)-1);
    mSystem = new Korvane::System(root);

    openMainFrame();
    return true;
}

void App::openMainFrame() {
    mMainFrame = new MainFrame("Tavisto");
    SetTopWindow(mMainFrame);
    mMainFrame->Show(true);
}

void App::reopenMainFrame() {
    if (mMainFrame != nullptr) {
        // Replacing the only window is not the end of the program.
        const bool exitOnDelete = GetExitOnFrameDelete();
        SetExitOnFrameDelete(false);
        mMainFrame->Destroy();
        while (!wxPendingDelete.empty()) {
            DeletePendingObjects();
        }
        SetExitOnFrameDelete(exitOnDelete);
    }
    openMainFrame();
}

int App::OnExit() {
    delete mSystem;
    mSystem = nullptr;
    return 0;
}

} // namespace Tavisto
