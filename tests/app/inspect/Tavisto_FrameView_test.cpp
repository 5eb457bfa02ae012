// How the viewer draws and describes a frame, without a window.
#include "Tavisto_FrameView.h"

#include <gtest/gtest.h>

#include <cmath>

#include "temp_dir.h"
#include "vid_writer.h"

using Tavisto::FrameRecords;

namespace {

// A 2x1 frame: an opaque red pixel and a transparent one.
wxImage redAndClear() {
    wxImage image(2, 1);
    image.SetRGB(0, 0, 255, 0, 0);
    image.SetAlpha();
    image.SetAlpha(0, 0, 255);
    image.SetAlpha(1, 0, 0);
    return image;
}

wxColour at(const wxImage& image, int x, int y) {
    return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

TEST(FrameView, ZoomGridAndTints) {
    Tavisto::FrameLook look;
    look.zoom = 3;
    const wxImage plain = Tavisto::drawnFrame(redAndClear(), look, wxRect(0, 0, 2, 1));
    ASSERT_EQ(wxSize(6, 3), plain.GetSize());
    EXPECT_FALSE(plain.HasAlpha());
    EXPECT_EQ(wxColour(255, 0, 0), at(plain, 2, 2)) << "each pixel is zoom x zoom, crisp";
    EXPECT_EQ(Tavisto::panelGrey(), at(plain, 3, 0)) << "transparent shows the panel";

    look.grid = true;
    look.zoom = 8;
    const wxImage grid = Tavisto::drawnFrame(redAndClear(), look, wxRect(0, 0, 2, 1));
    EXPECT_EQ(wxColour(255, 0, 0), at(grid, 0, 0));
    // Screen pixels 8..15 of the first row are one grid square.
    EXPECT_EQ(at(grid, 8, 0), at(grid, 15, 7));
    EXPECT_NE(Tavisto::panelGrey(), at(grid, 8, 0));

    // Only the part asked for is drawn (what a scrolled panel shows).
    look.zoom = 2;
    EXPECT_EQ(wxSize(2, 2), Tavisto::drawnFrame(redAndClear(), look, wxRect(1, 0, 5, 5)).GetSize());
    EXPECT_FALSE(Tavisto::drawnFrame(redAndClear(), look, wxRect(4, 4, 1, 1)).IsOk());
    EXPECT_EQ(wxSize(16, 8), Tavisto::drawnFrame(redAndClear(), {99}, wxRect(0, 0, 2, 1)).GetSize())
        << "zoom is kept within 1 to 8";

    // The block map tints every pixel of a block with its kind.
    const std::vector<FrameRecords::BlockKind> kinds{FrameRecords::RAW};
    look = Tavisto::FrameLook();
    look.kinds = &kinds;
    look.blocksAcross = 1;
    const wxImage tinted = Tavisto::drawnFrame(redAndClear(), look, wxRect(0, 0, 2, 1));
    EXPECT_NE(wxColour(255, 0, 0), at(tinted, 0, 0));
    EXPECT_NE(at(plain, 3, 0), at(tinted, 1, 0));
}

// One copy per frame: the worker's copy is independent of the bitmap it
// came from, and the GUI thread takes that very copy over.
TEST(FrameView, AFrameCrossesThreadsAsOneCopy) {
    wxImage bitmap(4, 3);
    bitmap.SetRGB(1, 1, 10, 20, 30);
    const std::shared_ptr<wxImage> crossing = Tavisto::frameForGuiThread(bitmap);
    EXPECT_FALSE(crossing->IsSameAs(bitmap)) << "the decoder's bitmap goes on changing";
    bitmap.SetRGB(1, 1, 99, 99, 99);
    const wxImage copy = *crossing;
    const wxImage shown = Tavisto::takeFrame(crossing);
    EXPECT_TRUE(shown.IsSameAs(copy)) << "taken over, not copied again";
    EXPECT_FALSE(crossing->IsOk()) << "nothing left behind for the worker to free";
    EXPECT_EQ(10, shown.GetRed(1, 1));
    EXPECT_EQ(30, shown.GetBlue(1, 1));
}

TEST(FrameView, LegendNamesEveryKindInItsOwnColour) {
    const char* names[] = {"skipped", "solid", "2 colours", "multi-colour", "raw"};
    for (int k = 0; k < FrameRecords::BLOCK_KINDS; k++) {
        EXPECT_EQ(names[k], Tavisto::blockKindName((FrameRecords::BlockKind)k));
        for (int other = 0; other < k; other++) {
            EXPECT_NE(Tavisto::blockKindColour((FrameRecords::BlockKind)k),
                      Tavisto::blockKindColour((FrameRecords::BlockKind)other));
        }
    }
}

TEST(FrameView, StatusLineSaysWhereTheFrameAndTheBytesAre) {
    TempDir dir;
    vidtest::AnimationFile file({.width = 4, .height = 4, .packLevel = 9, .msPerFrame = 100});
    for (int f = 0; f < 60; f++) {
        file.frame(vidtest::solid({(uint8_t)f}));
    }
    file.writeTo(dir.file("a.bin"));
    FrameRecords records;
    std::string error;
    ASSERT_TRUE(records.read(dir.file("a.bin"), error)) << error;
    const size_t bytes = file.bytes().size(); // 30 + 60 * 10
    EXPECT_EQ(630u, bytes);
    EXPECT_EQ(wxString::FromUTF8("Frame 12 / 60 \xC2\xB7 1.2 s / 6.0 s \xC2\xB7 630 B \xC2\xB7 "
                                 "10 B per frame \xC2\xB7 pack level 9"),
              Tavisto::frameStatus(11, records));
    // The grid's line: its clock's frame and time only.
    EXPECT_EQ(wxString::FromUTF8("Frame 3 / 40 \xC2\xB7 0.3 s / 4.0 s"),
              Tavisto::gridStatus(2, 40, 100));
    EXPECT_EQ(wxString::FromUTF8("Frame 40 / 40 \xC2\xB7 4.0 s / 4.0 s"),
              Tavisto::gridStatus(99, 40, 100))
        << "never past the end";
    EXPECT_EQ(wxString::FromUTF8("zoom 3\xC3\x97"), Tavisto::zoomText(3));
    EXPECT_EQ("48.3 KB", Tavisto::byteSize(48.3 * 1024));
    EXPECT_EQ("2.0 MB", Tavisto::byteSize(2 * 1024 * 1024));
}

// The viewer measures as the converter does (tav_fidelity.h): over the
// pixels the source shows, as seen and pixel by pixel.
TEST(FrameView, FidelityCountsThePixelsTheSourceShows) {
    wxImage source = redAndClear();
    wxImage device(2, 1);
    device.SetRGB(0, 0, 255, 0, 0);
    device.SetRGB(1, 0, 0, 255, 0); // under a transparent source pixel: not counted
    const tav::Channels rgb = tav::Channels::Rgb;
    EXPECT_TRUE(Tavisto::frameFidelity(source, device, rgb).identical());
    EXPECT_EQ(tav::kIdenticalPsnr, Tavisto::frameFidelity(source, device, rgb).seenPsnr());
    device.SetRGB(0, 0, 250, 0, 0);
    // One pixel counted: its blur is itself, so seen and pixel PSNR agree.
    const tav::Fidelity off = Tavisto::frameFidelity(source, device, rgb);
    EXPECT_NEAR(10 * std::log10(255.0 * 255 * 3 / 25), off.pixelPsnr(), 1e-9);
    EXPECT_NEAR(off.pixelPsnr(), off.seenPsnr(), 1e-6);
    source.SetAlpha(0, 0, 0);
    EXPECT_FALSE(Tavisto::frameFidelity(source, device, rgb).counted());
    EXPECT_FALSE(Tavisto::frameFidelity(source, wxImage(3, 1), rgb).counted());
}

TEST(FrameView, ManyFramesScoreAsOneSumOfErrors) {
    wxImage source = redAndClear();
    wxImage exact(2, 1), off(2, 1);
    exact.SetRGB(0, 0, 255, 0, 0);
    off.SetRGB(0, 0, 245, 0, 0);
    Tavisto::FrameError error;
    EXPECT_FALSE(error.fidelity.counted());
    EXPECT_TRUE(error.add(source, exact));
    EXPECT_TRUE(error.fidelity.identical());
    EXPECT_TRUE(error.add(source, off));
    // Two pixels counted, one 10 off: not the mean of the frames' PSNRs.
    EXPECT_NEAR(10 * std::log10(255.0 * 255 * 3 * 2 / 100), error.fidelity.pixelPsnr(), 1e-9);
    EXPECT_FALSE(error.add(source, wxImage(3, 1)));
    EXPECT_EQ(6, error.fidelity.samples());
}

// The grid's clock: at each frame of the lead device, each other device
// shows the frame it would show at that moment, and its last once it ends.
TEST(DeviceGrid, EachDeviceShowsTheFrameOfTheMomentAndFitsItsColumns) {
    const struct {
        size_t lead;
        unsigned leadMs, ms;
        size_t frames, want;
    } moments[] = {
        {0, 40, 40, 10, 0}, {9, 40, 40, 10, 9}, {12, 40, 40, 10, 9}, // ended: its last
        {5, 40, 100, 5, 2}, {4, 40, 100, 5, 1}, {24, 40, 100, 5, 4},
        {3, 40, 80, 0, 0},  {7, 0, 0, 10, 7}, // no time given: frame for frame
    };
    for (const auto& m : moments) {
        EXPECT_EQ(m.want, Tavisto::frameAtTime(m.lead, m.leadMs, m.ms, m.frames))
            << m.lead << " " << m.leadMs << " " << m.ms;
    }
    EXPECT_EQ(4, Tavisto::gridColumns(4, 200, 1000));
    EXPECT_EQ(3, Tavisto::gridColumns(4, 300, 1000));
    EXPECT_EQ(1, Tavisto::gridColumns(4, 1200, 1000)) << "one, even when it does not fit";
    EXPECT_EQ(1, Tavisto::gridColumns(0, 200, 1000));

    EXPECT_EQ("16-bit", Tavisto::pixelKindName(16, false));
    EXPECT_EQ("RGB332", Tavisto::pixelKindName(8, true));
    EXPECT_EQ("ARGB2222", Tavisto::pixelKindName(8, false));
    EXPECT_EQ("1-bit", Tavisto::pixelKindName(1, false));
    tav::Fidelity measured;
    measured.addSquares(100, 400, 40);
    EXPECT_EQ("RGB332 \xC2\xB7 48.3 KB\nseen 44.2 dB \xC2\xB7 PSNR 38.1 dB",
              Tavisto::gridCellDetails("RGB332", 49459, measured, "none").utf8_string());
    tav::Fidelity same;
    same.addSquares(0, 0, 40);
    EXPECT_EQ("1-bit \xC2\xB7 805 B\nidentical to the source",
              Tavisto::gridCellDetails("1-bit", 805, same, "none").utf8_string());
    EXPECT_EQ("1-bit \xC2\xB7 805 B\nnone",
              Tavisto::gridCellDetails("1-bit", 805, tav::Fidelity(), "none").utf8_string());
}

} // namespace

namespace {

TEST(FrameView, EveryFrameHasABarAndEveryColumnAFrame) {
    // Fewer frames than columns: each bar is a run of columns, and a
    // click anywhere on it picks it.
    for (size_t frame = 0; frame < 7; frame++) {
        const std::pair<int, int> cols = Tavisto::barColumns(frame, 100, 7);
        EXPECT_LT(cols.first, cols.second);
        EXPECT_EQ(frame, Tavisto::frameAtX(cols.first, 100, 7));
        EXPECT_EQ(frame, Tavisto::frameAtX(cols.second - 1, 100, 7));
    }
    EXPECT_EQ(100, Tavisto::barColumns(6, 100, 7).second);
    // More frames than columns: bars share columns, never lose one.
    EXPECT_EQ(std::make_pair(49, 50), Tavisto::barColumns(4999, 100, 10000));
    EXPECT_EQ(std::make_pair(99, 100), Tavisto::barColumns(9999, 100, 10000));
    EXPECT_EQ(9900u, Tavisto::frameAtX(99, 100, 10000)) << "a shared column picks its first";
    EXPECT_EQ(0u, Tavisto::frameAtX(-5, 100, 10000)) << "outside the strip: its nearest end";
    EXPECT_EQ(9900u, Tavisto::frameAtX(500, 100, 10000));
    EXPECT_EQ(0u, Tavisto::frameAtX(10, 100, 0));
}

} // namespace
