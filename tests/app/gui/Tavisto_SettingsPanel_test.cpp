// The "Settings" page: its controls, the device list and the record.
#include <gtest/gtest.h>
#include <wx/frame.h>

#include "gui_test_support.h"
#include "Tavisto_EventIDs.h"
#include "temp_dir.h"

using Tavisto::Device;
using Tavisto::Parameters;
using Tavisto::TestAccess;
using namespace guitest;

namespace {

Tavisto::SettingsPanel& page() {
    return TestAccess::settings();
}

TEST(SettingsPage, ANewPageShowsItsDefaults) {
    EXPECT_EQ(2, TestAccess::quality(page()).GetSelection());
    EXPECT_EQ("High", TestAccess::quality(page()).GetStringSelection());
    EXPECT_TRUE(TestAccess::fullScreen(page()).GetValue());
    EXPECT_FALSE(TestAccess::width(page()).IsEnabled());
    EXPECT_FALSE(TestAccess::height(page()).IsEnabled());
    EXPECT_EQ("", TestAccess::width(page()).GetValue());
    EXPECT_TRUE(checkedNames(TestAccess::devices(page())).empty());
    EXPECT_EQ(wxCHK_UNCHECKED, TestAccess::selectAll(page()).Get3StateValue());
}

TEST(SettingsPage, DevicesAreListedInDisplayOrder) {
    std::vector<std::string> names = itemNames(TestAccess::devices(page()));
    ASSERT_EQ(5u, names.size());
    // "Alpha Watch" and "ALPHA WATCH" are equal in the display order.
    EXPECT_EQ("alpha watch", wxString::FromUTF8(names[0]).Lower());
    EXPECT_EQ("alpha watch", wxString::FromUTF8(names[1]).Lower());
    EXPECT_EQ("beta Band", names[2]);
    EXPECT_EQ("Gamma\xE2\x84\xA2 One", names[3]);
    EXPECT_EQ("Mono", names[4]);
}

TEST(SettingsPage, FullScreenSwitchesTheSizeFields) {
    TestAccess::width(page()).ChangeValue("120");
    click(TestAccess::fullScreen(page()), false);
    EXPECT_TRUE(TestAccess::width(page()).IsEnabled());
    EXPECT_TRUE(TestAccess::height(page()).IsEnabled());
    click(TestAccess::fullScreen(page()), true);
    EXPECT_FALSE(TestAccess::width(page()).IsEnabled());
    EXPECT_EQ("120", TestAccess::width(page()).GetValue()) << "the text stays";
}

TEST(SettingsPage, SelectAllAndItsThirdState) {
    wxCheckListBox& list = TestAccess::devices(page());
    wxCheckBox& all = TestAccess::selectAll(page());
    click(all, true);
    EXPECT_EQ(5u, checkedNames(list).size());
    click(all, false);
    EXPECT_TRUE(checkedNames(list).empty());

    for (unsigned i = 0; i < list.GetCount(); i++) {
        clickItem(list, i, true);
        EXPECT_EQ(i + 1 == list.GetCount() ? wxCHK_CHECKED : wxCHK_UNDETERMINED,
                  all.Get3StateValue())
            << i;
    }
    clickItem(list, 2, false);
    EXPECT_EQ(wxCHK_UNDETERMINED, all.Get3StateValue());
    for (unsigned i = 0; i < list.GetCount(); i++) {
        clickItem(list, i, false);
    }
    EXPECT_EQ(wxCHK_UNCHECKED, all.Get3StateValue());
}

std::string writeProject(const TempDir& dir, const std::string& body) {
    const std::string path = dir.file("project.xml");
    writeFile(path, "<?xml version=\"1.0\"?><ob:manifest><ob:application><ob:products>" + body +
                        "</ob:products></ob:application></ob:manifest>");
    return path;
}

TEST(SettingsPage, LoadProjectChecksExactlyTheProjectsDevices) {
    TempDir dir;
    wxCheckListBox& list = TestAccess::devices(page());
    clickItem(list, 4, true); // Mono, checked before
    const wxCheckBoxState before = TestAccess::selectAll(page()).Get3StateValue();

    TestAccess::loadProject(page(), writeProject(dir, "<ob:product id=\"beta\"/>"
                                                      "<ob:product id=\"unknown\"/>"
                                                      "<ob:product id=\"gamma\"/>"));
    EXPECT_EQ((std::vector<std::string>{"beta Band", "Gamma\xE2\x84\xA2 One"}), checkedNames(list));
    EXPECT_EQ(before, TestAccess::selectAll(page()).Get3StateValue())
        << "checks set by a project leave the select-all box alone";
}

TEST(SettingsPage, ABadProjectManifestIsReportedAndChangesNothing) {
    TempDir dir;
    wxCheckListBox& list = TestAccess::devices(page());
    clickItem(list, 4, true);
    wxString message, caption;
    wxTEST_DIALOG(TestAccess::loadProject(page(), writeProject(dir, "")),
                  ExpectMessage(&message, &caption));
    EXPECT_EQ("Unable to parse the project's manifest file.", message);
    EXPECT_EQ("Cannot load manifest file", caption);
    EXPECT_EQ(std::vector<std::string>{"Mono"}, checkedNames(list));
}

TEST(SettingsPage, TheChoosersAskForWhatTheirRowNeeds) {
    ChooserSeen project;
    wxTEST_DIALOG(pressButton(page(), Tavisto::EVENT_ID_BUTTON_LOAD_PROJECT),
                  CancelFileDialog(&project));
    EXPECT_EQ("Select a project manifest file", project.message);
    EXPECT_EQ("*.xml", project.wildcard);

    TestAccess::source(page()).ChangeValue("/clips/run.gif");
    ChooserSeen source;
    wxTEST_DIALOG(pressButton(page(), Tavisto::EVENT_ID_BUTTON_SOURCE_BROWSE),
                  CancelFileDialog(&source));
    EXPECT_EQ("Select a source animation file", source.message);
    EXPECT_EQ("/clips", source.directory);
    EXPECT_EQ("run.gif", source.filename);
    EXPECT_EQ("Animation Files (GIF & YUV)|*.gif;*.yuv;*.y4m", source.wildcard);
    EXPECT_EQ("/clips/run.gif", TestAccess::source(page()).GetValue()) << "cancel changes nothing";

    TestAccess::output(page()).ChangeValue("/data/out");
    ChooserSeen output;
    wxTEST_DIALOG(pressButton(page(), Tavisto::EVENT_ID_BUTTON_OUTPUT_BROWSE),
                  CancelDirDialog(&output));
    EXPECT_EQ("Select an output directory", output.message);
    EXPECT_EQ("/data/out", TestAccess::output(page()).GetValue());
}

Device catalogueDevice(const char* compilerName) {
    Device d;
    EXPECT_TRUE(TestAccess::catalogue().getDeviceByCompilerName(compilerName, d));
    return d;
}

TEST(SettingsPage, ARecordGoesInAndComesBackOut) {
    Parameters in;
    in.setInputFile("/clips/run.gif");
    in.setOutputLocation("/out");
    in.setResourceIdentifier("RunAnim");
    in.addDevice(catalogueDevice("gamma"));
    in.addDevice(catalogueDevice("mono"));
    in.setSize(200, 120);
    in.setImageQuality(Parameters::MEDIUM);
    page().setParameters(in);
    EXPECT_FALSE(TestAccess::fullScreen(page()).GetValue());
    EXPECT_TRUE(TestAccess::width(page()).IsEnabled());

    Parameters out;
    page().getParameters(out);
    EXPECT_EQ(in.getParameterArray(), out.getParameterArray());

    // Full screen, and a quality the page cannot show, which it leaves.
    Parameters full;
    full.setImageQuality(Parameters::NOT_SET);
    page().setParameters(full);
    EXPECT_TRUE(TestAccess::fullScreen(page()).GetValue());
    EXPECT_EQ("", TestAccess::width(page()).GetValue());
    EXPECT_EQ(1, TestAccess::quality(page()).GetSelection());
    Parameters back;
    page().getParameters(back);
    EXPECT_TRUE(back.isFullScreen());
    EXPECT_TRUE(back.getDevices().empty()) << "devices available, none checked";
}

TEST(SettingsPage, SizesAndIdentifiersAsTheUserTypedThem) {
    Parameters half;
    half.setSize(-1, 240);
    TestAccess::width(page()).ChangeValue("77");
    page().setParameters(half);
    EXPECT_FALSE(TestAccess::fullScreen(page()).GetValue());
    EXPECT_EQ("77", TestAccess::width(page()).GetValue()) << "an unset width keeps its text";
    EXPECT_EQ("240", TestAccess::height(page()).GetValue());

    TestAccess::width(page()).ChangeValue("12");
    TestAccess::height(page()).ChangeValue("");
    TestAccess::resource(page()).ChangeValue("  ");
    Parameters out;
    out.setResourceIdentifier("kept");
    page().getParameters(out);
    EXPECT_EQ(12, out.getWidth());
    EXPECT_EQ(0, out.getHeight());
    EXPECT_EQ("kept", out.getResourceIdentifier()) << "blank identifiers are not written";

    TestAccess::resource(page()).ChangeValue(" Anim  ");
    TestAccess::width(page()).ChangeValue("99999999999");
    page().getParameters(out);
    EXPECT_EQ(" Anim", out.getResourceIdentifier());
    EXPECT_EQ(INT_MAX, out.getWidth()) << "too many digits stay a large width";
}

TEST(SettingsPage, NamesDifferingOnlyInCaseMapToTheFirstListed) {
    Parameters in;
    in.addDevice(catalogueDevice("alphaupper"));
    page().setParameters(in);
    wxCheckListBox& list = TestAccess::devices(page());
    EXPECT_TRUE(list.IsChecked(0));
    EXPECT_FALSE(list.IsChecked(1));
}

TEST(SettingsPage, WithAnEmptyCatalogueTheRecordsDevicesStay) {
    Tavisto::DevicesJson empty;
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "empty");
    auto* panel = new Tavisto::SettingsPanel(empty, frame, wxDefaultPosition, wxDefaultSize);
    EXPECT_EQ(0u, TestAccess::devices(*panel).GetCount());
    click(TestAccess::selectAll(*panel), true);
    Parameters p;
    p.addDevice(Device("P", "Kept", "kept", false));
    panel->getParameters(p);
    ASSERT_EQ(1u, p.getDevices().size());
    EXPECT_EQ("kept", p.getDevices()[0].getCompilerName());
    frame->Destroy();
}

TEST(SettingsPage, TabReachesEveryFieldInVisualOrder) {
    Tavisto::SettingsPanel& page = TestAccess::settings();
    TestAccess::notebook().SetSelection(0);
    click(TestAccess::fullScreen(page), false); // the size fields take part
    const std::vector<wxWindow*> expected = {
        &TestAccess::source(page),     page.FindWindow(Tavisto::EVENT_ID_BUTTON_SOURCE_BROWSE),
        &TestAccess::output(page),     page.FindWindow(Tavisto::EVENT_ID_BUTTON_OUTPUT_BROWSE),
        &TestAccess::resource(page),   &TestAccess::quality(page),
        &TestAccess::fullScreen(page), &TestAccess::width(page),
        &TestAccess::height(page),     &TestAccess::selectAll(page),
        &TestAccess::devices(page),    page.FindWindow(Tavisto::EVENT_ID_BUTTON_LOAD_PROJECT),
    };
    EXPECT_EQ(expected, keyboardOrder(page));
    // Pressed for real, Tab goes from row to row up to the first choice.
    EXPECT_EQ(std::vector<wxWindow*>(expected.begin(), expected.begin() + 5),
              tabOrder(TestAccess::source(page), 5));
}

} // namespace
