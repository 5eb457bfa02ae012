// The main window: menus, the two settings pages and the Generate row. It
// owns the device catalogue and is the parent of every other window.
#ifndef TAVISTO_MAINFRAME_H
#define TAVISTO_MAINFRAME_H

#include <wx/frame.h>

#include "Tavisto_DevicesJson.h"
#include "Tavisto_Parameters.h"

class wxButton;
class wxMenu;
class wxNotebook;

namespace Tavisto {

class SettingsPanel;
class AdvancedSettingsPanel;
struct TestAccess;

class MainFrame : public wxFrame {
public:
    explicit MainFrame(const wxString& title);
    virtual ~MainFrame();

    // The first reason the settings cannot be converted, or empty text.
    static wxString validate(const Parameters& parameters);

    // Show or hide the main window together with File > Load Animation.
    static void show();
    static void hide();

private:
    void onLoadAnimation(wxCommandEvent& event);
    // Reopens a conversion: its settings into both pages, then the viewer.
    void openManifest(const wxString& manifestPath);
    // Opens the viewer on a conversion, wired to bring this window back
    // ("Close") or to end the program (closing the viewer's window).
    void openViewer(const Parameters& parameters);
    void onMenuExit(wxCommandEvent& event);
    void onSize(wxSizeEvent& event);
    void onAbout(wxCommandEvent& event);
    void onGenerateButton(wxCommandEvent& event);

    wxButton* mGenerateButton;
    wxNotebook* mTabPanel;
    SettingsPanel* mSettingsPanel;
    AdvancedSettingsPanel* mAdvancedSettingsPanel;
    DevicesJson mDevicesJson;
    wxMenu* mFileMenu;

    friend struct TestAccess;
    wxDECLARE_EVENT_TABLE();
};

} // namespace Tavisto

#endif // TAVISTO_MAINFRAME_H
