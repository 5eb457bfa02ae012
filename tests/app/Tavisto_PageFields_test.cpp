// The settings pages' mapping between what they show and the settings
// record, without a window.
#include "Tavisto_PageFields.h"

#include <gtest/gtest.h>

#include <climits>

using Tavisto::AdvancedFields;
using Tavisto::Device;
using Tavisto::Parameters;
using Tavisto::SettingsFields;

namespace {

// Each row sets a size and checks what showParameters writes. The two texts start as "old w" and
// "old h", so a side left at -1 is seen to keep its earlier text. A side of 0 is written as "0",
// because only -1 is unset. The page ticks full screen only when both sides are -1, although the
// record's isFullScreen is true when either one is.
TEST(SettingsPageFields, SizeAndQualityShowAsThePageDoes) {
    const struct {
        int width, height;
        bool fullScreen;
        const char* widthText;
        const char* heightText;
    } sizes[] = {
        {-1, -1, true, "", ""},
        {120, 80, false, "120", "80"},
        {100, -1, false, "100", "old h"}, // an unset side keeps its text
        {-1, 0, false, "old w", "0"},
    };
    for (const auto& c : sizes) {
        Parameters p;
        p.setSize(c.width, c.height);
        SettingsFields f;
        f.width = "old w";
        f.height = "old h";
        Tavisto::showParameters(p, f);
        EXPECT_EQ(c.fullScreen, f.fullScreen) << c.width << "x" << c.height;
        EXPECT_EQ(c.widthText, f.width);
        EXPECT_EQ(c.heightText, f.height);
    }
    // The list items are LOW 0, MEDIUM 1 and HIGH 2. NOT_SET has no item, so the field keeps the 1
    // it started with.
    const std::pair<Parameters::Quality, int> qualities[] = {
        {Parameters::LOW, 0},
        {Parameters::MEDIUM, 1},
        {Parameters::HIGH, 2},
        {Parameters::NOT_SET, 1}}; // nothing to show: the list keeps its item
    for (const auto& q : qualities) {
        Parameters p;
        p.setImageQuality(q.first);
        SettingsFields f;
        f.quality = 1;
        Tavisto::showParameters(p, f);
        EXPECT_EQ(q.second, f.quality) << q.first;
        Parameters back;
        // Reading item 1 back gives MEDIUM, so a NOT_SET record comes back as MEDIUM after one
        // show and read.
        Tavisto::readFields(f, true, back);
        EXPECT_EQ(q.first == Parameters::NOT_SET ? Parameters::MEDIUM : q.first,
                  back.getImageQuality());
    }
}

// readFields writes only what the page can state. Blank identifier text leaves "kept" in place.
// Passing false (no device list on the page) leaves the one device alone. Width text too large for
// an int is held to INT_MAX, text that is not a number gives 0, and quality item -1 gives NOT_SET.
TEST(SettingsPageFields, ReadingKeepsWhatThePageCannotSay) {
    Parameters p;
    p.setResourceIdentifier("kept");
    p.addDevice(Device("P-1", "One", "one", false));
    SettingsFields f;
    f.source = "/a.gif";
    f.output = "/out";
    f.identifier = "   ";
    f.fullScreen = false;
    f.width = "99999999999";
    f.height = "tall";
    f.quality = -1; // no item chosen
    Tavisto::readFields(f, false, p);
    EXPECT_EQ("/a.gif", p.getInputFile());
    EXPECT_EQ("/out", p.getOutputLocation());
    EXPECT_EQ("kept", p.getResourceIdentifier()) << "blank text sets nothing";
    ASSERT_EQ(1u, p.getDevices().size()) << "no device list, no device choice";
    EXPECT_EQ(INT_MAX, p.getWidth());
    EXPECT_EQ(0, p.getHeight());
    EXPECT_EQ(Parameters::NOT_SET, p.getImageQuality());

    // The identifier loses only its trailing blanks, so the leading space stays. Ticking full
    // screen stores VALUE_NOT_SET as the width. With a device list present (true) but nothing in
    // it, the record's devices are cleared.
    f.identifier = " intro  ";
    f.fullScreen = true;
    f.devices.clear();
    Tavisto::readFields(f, true, p);
    EXPECT_EQ(" intro", p.getResourceIdentifier()) << "trailing blanks go";
    EXPECT_TRUE(p.getDevices().empty()) << "a listed page with nothing checked";
    EXPECT_EQ(int(Parameters::VALUE_NOT_SET), p.getWidth());
}

// The values 1 to 6 for depth and 1 to 7 for compression pick the item of the same index. Any
// other value, including 0 and -1, picks item 0, so the starting 3 never survives. The value 7
// shows the split: it is past depth's range but inside compression's.
TEST(AdvancedPageFields, NumbersPickTheirItemOrDefault) {
    const struct {
        int value, depthItem, compressionItem;
    } numbers[] = {{-1, 0, 0}, {0, 0, 0}, {1, 1, 1}, {6, 6, 6}, {7, 0, 7}, {8, 0, 0}};
    for (const auto& c : numbers) {
        Parameters p;
        p.setColorDepth(c.value);
        p.setCompressionLevel(c.value);
        AdvancedFields f;
        f.colourDepth = f.compression = 3;
        Tavisto::showParameters(p, f);
        EXPECT_EQ(c.depthItem, f.colourDepth) << c.value;
        EXPECT_EQ(c.compressionItem, f.compression) << c.value;
    }
    EXPECT_EQ(6, Tavisto::colourDepthItems());
    EXPECT_EQ(7, Tavisto::compressionItems());

    // The scaling item equals the quality's number: NOT_SET 0, LOW 1, HIGH 3. The value 9 is cast
    // into the enum and matches no item, so the field keeps its starting 2.
    const std::pair<unsigned, int> scalings[] = {{Parameters::NOT_SET, 0},
                                                 {Parameters::LOW, 1},
                                                 {Parameters::HIGH, 3},
                                                 {9, 2}}; // out of range: kept
    for (const auto& s : scalings) {
        Parameters p;
        p.setScalingQuality((Parameters::Quality)s.first);
        AdvancedFields f;
        f.scaling = 2;
        Tavisto::showParameters(p, f);
        EXPECT_EQ(s.second, f.scaling) << s.first;
    }
}

// A fresh record ticks the default frame rate and shows 10 in place of the 33 the field held.
TEST(AdvancedPageFields, FrameRateAndDefaultsRoundTrip) {
    Parameters p;
    AdvancedFields f;
    f.frameRate = 33;
    Tavisto::showParameters(p, f);
    EXPECT_TRUE(f.defaultFrameRate);
    EXPECT_EQ(10, f.frameRate);

    p.setFramesPerSecond(25);
    p.setColorDepth(4);
    p.setCompressionLevel(7);
    p.setScalingQuality(Parameters::MEDIUM);
    p.setAlphaChannelFile("/mask.yuv");
    Tavisto::showParameters(p, f);
    EXPECT_FALSE(f.defaultFrameRate);
    Parameters back;
    Tavisto::readFields(f, back);
    EXPECT_EQ(25, back.getFramesPerSecond());
    EXPECT_EQ(4, back.getColorDepth());
    EXPECT_EQ(7, back.getCompressionLevel());
    EXPECT_EQ(Parameters::MEDIUM, back.getScalingQuality());
    EXPECT_EQ("/mask.yuv", back.getAlphaChannelFile());

    // Defaults set nothing: the record keeps its values.
    AdvancedFields defaults;
    // A default AdvancedFields has its default boxes ticked, and its alpha text is blank after
    // trimming. Reading it into back therefore changes none of the values read on the lines above.
    defaults.alpha = "  ";
    Tavisto::readFields(defaults, back);
    EXPECT_EQ(25, back.getFramesPerSecond());
    EXPECT_EQ(4, back.getColorDepth());
    EXPECT_EQ(Parameters::MEDIUM, back.getScalingQuality());
    EXPECT_EQ("/mask.yuv", back.getAlphaChannelFile());
}

} // namespace
