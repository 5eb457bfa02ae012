// The "Advanced" page.
#include <gtest/gtest.h>

#include "gui_test_support.h"
#include "Tavisto_EventIDs.h"

using Tavisto::Parameters;
using Tavisto::TestAccess;
using namespace guitest;

namespace {

Tavisto::AdvancedSettingsPanel& page() {
    return TestAccess::advanced();
}

TEST(AdvancedPage, ANewPageLeavesEverythingUnset) {
    EXPECT_TRUE(TestAccess::defaultRate(page()).GetValue());
    EXPECT_FALSE(TestAccess::rate(page()).IsEnabled());
    EXPECT_EQ(10, TestAccess::rate(page()).GetValue());
    EXPECT_EQ(7u, TestAccess::depth(page()).GetCount());
    EXPECT_EQ(8u, TestAccess::compression(page()).GetCount());
    EXPECT_EQ(4u, TestAccess::scaling(page()).GetCount());

    Parameters p;
    page().getParameters(p);
    EXPECT_EQ(-1, p.getFramesPerSecond());
    EXPECT_EQ(-1, p.getColorDepth());
    EXPECT_EQ(-1, p.getCompressionLevel());
    EXPECT_EQ(Parameters::NOT_SET, p.getScalingQuality());
    EXPECT_EQ("", p.getAlphaChannelFile());
}

TEST(AdvancedPage, TheDefaultBoxSwitchesTheSpinControl) {
    click(TestAccess::defaultRate(page()), false);
    EXPECT_TRUE(TestAccess::rate(page()).IsEnabled());
    EXPECT_EQ(10, TestAccess::rate(page()).GetValue());
    TestAccess::rate(page()).SetValue(15);
    click(TestAccess::defaultRate(page()), true);
    EXPECT_FALSE(TestAccess::rate(page()).IsEnabled());
    EXPECT_EQ(15, TestAccess::rate(page()).GetValue()) << "not reset";
}

TEST(AdvancedPage, ARecordGoesInAndComesBackOut) {
    Parameters in;
    in.setFramesPerSecond(24);
    in.setColorDepth(3);
    in.setCompressionLevel(7);
    in.setScalingQuality(Parameters::MEDIUM);
    in.setAlphaChannelFile("/masks/a.yuv");
    page().setParameters(in);
    EXPECT_FALSE(TestAccess::defaultRate(page()).GetValue());
    EXPECT_TRUE(TestAccess::rate(page()).IsEnabled());
    Parameters out;
    page().getParameters(out);
    EXPECT_EQ(in.getParameterArray(), out.getParameterArray());

    Parameters odd;
    odd.setColorDepth(9);
    odd.setCompressionLevel(0);
    page().setParameters(odd);
    EXPECT_TRUE(TestAccess::defaultRate(page()).GetValue());
    EXPECT_EQ(10, TestAccess::rate(page()).GetValue());
    EXPECT_EQ(0, TestAccess::depth(page()).GetSelection());
    EXPECT_EQ(0, TestAccess::compression(page()).GetSelection());
    EXPECT_EQ(0, TestAccess::scaling(page()).GetSelection());
    Parameters back;
    back.setColorDepth(5);
    page().getParameters(back);
    EXPECT_EQ(5, back.getColorDepth()) << "Default leaves the record alone";
    EXPECT_EQ(-1, back.getFramesPerSecond());
}

TEST(AdvancedPage, BlankAlphaFileIsNotWrittenAndBrowseAsksForYuv) {
    TestAccess::alpha(page()).ChangeValue("   ");
    Parameters p;
    page().getParameters(p);
    EXPECT_EQ("", p.getAlphaChannelFile());

    TestAccess::alpha(page()).ChangeValue("/masks/a.yuv");
    ChooserSeen alpha;
    wxTEST_DIALOG(pressButton(page(), Tavisto::EVENT_ID_BUTTON_ALPHA_BROWSE),
                  CancelFileDialog(&alpha));
    EXPECT_EQ("Select an alpha channel file", alpha.message);
    EXPECT_EQ("/masks", alpha.directory);
    EXPECT_EQ("a.yuv", alpha.filename);
    EXPECT_EQ("YUV Files (YUV)|*.yuv;*.y4m", alpha.wildcard);
    EXPECT_EQ("/masks/a.yuv", TestAccess::alpha(page()).GetValue());
}

TEST(AdvancedPage, TabReachesEveryFieldInVisualOrder) {
    Tavisto::AdvancedSettingsPanel& page = TestAccess::advanced();
    TestAccess::notebook().SetSelection(1);
    click(TestAccess::defaultRate(page), false); // the rate box takes part
    const std::vector<wxWindow*> expected = {
        &TestAccess::alpha(page),       page.FindWindow(Tavisto::EVENT_ID_BUTTON_ALPHA_BROWSE),
        &TestAccess::defaultRate(page), &TestAccess::rate(page),
        &TestAccess::depth(page),       &TestAccess::compression(page),
        &TestAccess::scaling(page),
    };
    EXPECT_EQ(expected, keyboardOrder(page));
    EXPECT_EQ(std::vector<wxWindow*>(expected.begin(), expected.begin() + 4),
              tabOrder(TestAccess::alpha(page), 4));
}

} // namespace
