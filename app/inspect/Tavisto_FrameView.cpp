/*
 * Helpers, with no window of their own, that the viewer's panels call to draw and describe frames.
 * drawnFrame turns a decoded frame into an opaque, zoomed image. It shows transparent pixels as
 * grey or a checkerboard and blends in the block-map tints from blockKindColour, the same colours
 * the legend uses. The other functions format status text from FrameRecords and tav::Fidelity, map
 * between bar-strip columns and frames, and translate a lead device's frame onto other devices'
 * clocks for the comparison grid. FrameError is the only one that accumulates across calls.
 */
#include "Tavisto_FrameView.h"

#include <wx/intl.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "tav_devices.h"

namespace Tavisto {

namespace {

// The grid's squares, in screen pixels.
const int kGridCell = 8;
// How much of a block's colour its tint replaces.
const int kTintPercent = 45;

} // namespace

// Zooms outside the range are pulled to the nearest end: 0 gives 1, and 12 gives 8.
int clampZoom(int zoom) {
    return std::max(kMinZoom, std::min(kMaxZoom, zoom));
}

std::shared_ptr<wxImage> frameForGuiThread(const wxImage& shown) {
    // Copy gives the image its own pixel buffer, so later changes to the decoder's bitmap do not
    // reach it.
    return std::make_shared<wxImage>(shown.Copy());
}

wxImage takeFrame(const std::shared_ptr<wxImage>& frame) {
    wxImage taken = *frame; // shares the pixels: no second copy
    *frame = wxImage();
    return taken;
}

wxColour panelGrey() {
    return wxColour(128, 128, 128);
}

wxColour outlineColour() {
    return wxColour(32, 32, 32);
}

wxColour blockKindColour(FrameRecords::BlockKind kind) {
    switch (kind) {
        case FrameRecords::SKIPPED:
            return wxColour(150, 150, 150);
        case FrameRecords::SOLID:
            return wxColour(40, 170, 70);
        case FrameRecords::TWO_COLOURS:
            return wxColour(40, 110, 230);
        case FrameRecords::MULTI_COLOUR:
            return wxColour(240, 150, 20);
        default:
            return wxColour(220, 30, 40);
    }
}

wxString blockKindName(FrameRecords::BlockKind kind) {
    switch (kind) {
        case FrameRecords::SKIPPED:
            return wxGetTranslation("skipped");
        case FrameRecords::SOLID:
            return wxGetTranslation("solid");
        case FrameRecords::TWO_COLOURS:
            return wxGetTranslation("2 colours");
        case FrameRecords::MULTI_COLOUR:
            return wxGetTranslation("multi-colour");
        default:
            return wxGetTranslation("raw");
    }
}

wxImage drawnFrame(const wxImage& frame, const FrameLook& look, const wxRect& wanted) {
    const int zoom = clampZoom(look.zoom);
    // Only the part of the wanted rectangle that lies inside the frame is drawn. A rectangle
    // wholly outside the frame, or an unusable frame, gives an empty image.
    const wxRect area = wanted.Intersect(wxRect(0, 0, frame.GetWidth(), frame.GetHeight()));
    if (!frame.IsOk() || area.IsEmpty()) {
        return wxImage();
    }
    // Colours as plain numbers: this runs for every pixel of every frame.
    const bool tinted = look.kinds != nullptr && look.blocksAcross > 0;
    // Each tint is stored premultiplied by kTintPercent, so the per-pixel blend below needs only
    // one multiply, one add and one divide.
    int tints[FrameRecords::BLOCK_KINDS][3];
    for (int k = 0; k < FrameRecords::BLOCK_KINDS; k++) {
        const wxColour c = blockKindColour((FrameRecords::BlockKind)k);
        tints[k][0] = c.Red() * kTintPercent;
        tints[k][1] = c.Green() * kTintPercent;
        tints[k][2] = c.Blue() * kTintPercent;
    }
    const wxColour grey = panelGrey();
    const int greyRgb[3] = {grey.Red(), grey.Green(), grey.Blue()};

    const int outWidth = area.width * zoom;
    wxImage out(outWidth, area.height * zoom, false);
    const unsigned char* rgb = frame.GetData();
    const unsigned char* alpha = frame.HasAlpha() ? frame.GetAlpha() : nullptr;
    unsigned char* dst = out.GetData();
    for (int y = 0; y < area.height; y++) {
        const int fy = area.y + y;
        const size_t rowStart = (size_t)fy * frame.GetWidth();
        // The index of the first block in this pixel row's block row; blocks are 4x4 pixels, in
        // rows blocksAcross wide.
        const size_t blockRow = (size_t)(fy / 4) * look.blocksAcross;
        for (int dy = 0; dy < zoom; dy++) {
            const int sy = fy * zoom + dy;
            unsigned char* row = dst + 3 * ((size_t)(y * zoom + dy) * outWidth);
            for (int x = 0; x < area.width; x++) {
                const int fx = area.x + x;
                const size_t at = rowStart + fx;
                // Alpha below tav::kOpaqueAlpha counts as transparent. Any other pixel is drawn
                // from its RGB alone, because the output has no alpha channel.
                const bool transparent = alpha != nullptr && alpha[at] < tav::kOpaqueAlpha;
                const int* tint = nullptr;
                if (tinted) {
                    const size_t block = blockRow + fx / 4;
                    // A block index past the end of the kinds given is tinted as skipped.
                    tint = tints[block < look.kinds->size() ? (*look.kinds)[block]
                                                            : FrameRecords::SKIPPED];
                }
                for (int dx = 0; dx < zoom; dx++, row += 3) {
                    int px[3];
                    if (!transparent) {
                        px[0] = rgb[3 * at], px[1] = rgb[3 * at + 1], px[2] = rgb[3 * at + 2];
                    } else if (look.grid) {
                        // The checker is measured in output pixels of the whole frame, not of the
                        // area. Its squares are therefore 8 screen pixels at any zoom, and they
                        // line up across separately drawn areas.
                        const int sx = fx * zoom + dx;
                        px[0] = px[1] = px[2] =
                            ((sx / kGridCell) + (sy / kGridCell)) % 2 == 0 ? 250 : 215;
                    } else {
                        px[0] = greyRgb[0], px[1] = greyRgb[1], px[2] = greyRgb[2];
                    }
                    for (int c = 0; c < 3; c++) {
                        // The result is 55 percent pixel and 45 percent tint. A red value of 200
                        // under the solid tint's red of 40 gives (200 * 55 + 40 * 45) / 100 = 128.
                        row[c] =
                            (unsigned char)(tint != nullptr
                                                ? (px[c] * (100 - kTintPercent) + tint[c]) / 100
                                                : px[c]);
                    }
                }
            }
        }
    }
    return out;
}

wxString seconds(double value) {
    return wxString::Format("%.1f s", value);
}

wxString byteSize(double bytes) {
    // Units step at 1024: 1023 gives "1023 B", 1024 gives "1.0 KB", and 1048576 gives "1.0 MB".
    if (bytes < 1024) {
        return wxString::Format("%.0f B", bytes);
    }
    if (bytes < 1024 * 1024) {
        return wxString::Format("%.1f KB", bytes / 1024);
    }
    return wxString::Format("%.1f MB", bytes / (1024 * 1024));
}

wxString gridStatus(size_t frame, size_t frames, double msPerFrame) {
    const wxString dot = wxString::FromUTF8(" \xC2\xB7 ");
    // The shown frame is clamped to the count, so an index past the end reads as the last frame.
    // With 60 frames at 100 ms, index 11 reads "Frame 12 / 60" at 1.2 s of 6.0 s.
    return wxString::Format(wxGetTranslation("Frame %zu / %zu"), std::min(frame + 1, frames),
                            frames) +
           dot + seconds((double)std::min(frame + 1, frames) * msPerFrame / 1000) + " / " +
           seconds(frames * msPerFrame / 1000);
}

wxString zoomText(int zoom) {
    return wxString::Format(wxGetTranslation("zoom %d") + wxString::FromUTF8("\xC3\x97"), zoom);
}

wxString frameStatus(size_t frame, const FrameRecords& records) {
    const size_t frames = records.frames();
    const wxString dot = wxString::FromUTF8(" \xC2\xB7 ");
    wxString text = gridStatus(frame, frames, records.msPerFrame());
    text += dot + byteSize((double)records.fileBytes());
    // The per-frame figure is the whole file, header included, divided by the frame count; it is
    // left out when there are no frames.
    if (frames > 0) {
        text += dot + wxString::Format(wxGetTranslation("%s per frame"),
                                       byteSize((double)records.fileBytes() / frames));
    }
    text += dot + wxString::Format(wxGetTranslation("pack level %d"), records.packLevel());
    return text;
}

size_t frameAtX(int x, int width, size_t frames) {
    if (frames == 0 || width <= 0) {
        return 0;
    }
    // Positions left or right of the strip are clamped to its end columns. With 10 frames over 300
    // pixels, x 150 picks frame 150 * 10 / 300 = 5.
    const long column = std::max(0, std::min(x, width - 1));
    return std::min(frames - 1, (size_t)((double)column * frames / width));
}

std::pair<int, int> barColumns(size_t frame, int width, size_t frames) {
    if (frames == 0 || width <= 0) {
        return {0, 0};
    }
    // Example: 1000 frames over 200 pixels put frame 503 in column 503 * 200 / 1000 = 100, one
    // pixel wide.
    if (frames > (size_t)width) {
        // Several frames to a column: each is drawn in the column a click
        // there picks from.
        const int column = (int)((double)frame * width / frames);
        return {column, column + 1};
    }
    // The columns frameAtX gives this frame: x from frame * width / frames
    // on, rounded up.
    const auto firstColumn = [&](size_t f) {
        // This is ceil(f * width / frames) in integers. With 7 frames over 300 pixels, frame 1
        // starts at 43 and frame 2 at 86, so frame 1 takes columns 43 to 85. frameAtX agrees: it
        // maps 42 to frame 0, 43 and 85 to frame 1, and 86 to frame 2.
        return (int)(((uint64_t)f * (uint64_t)width + frames - 1) / frames);
    };
    return {firstColumn(frame), std::min(width, firstColumn(frame + 1))};
}

tav::Fidelity frameFidelity(const wxImage& source, const wxImage& device, tav::Channels channels) {
    FrameError error;
    error.channels = channels;
    // When the sizes differ, nothing is added and the returned fidelity stays as freshly
    // constructed.
    error.add(source, device);
    return error.fidelity;
}

bool FrameError::add(const wxImage& source, const wxImage& device) {
    // Unusable images, or images of different sizes, are refused before any pixel is compared.
    if (!source.IsOk() || !device.IsOk() || source.GetSize() != device.GetSize()) {
        return false;
    }
    tav::PictureView a, b;
    a.width = b.width = source.GetWidth();
    a.height = b.height = source.GetHeight();
    a.rgb = source.GetData();
    // Only the source's alpha is passed on; the device image is given as RGB alone.
    a.alpha = source.HasAlpha() ? source.GetAlpha() : nullptr;
    b.rgb = device.GetData();
    return fidelity.add(a, b, channels);
}

wxString fidelityText(const tav::Fidelity& fidelity, const wxString& none) {
    if (!fidelity.counted()) {
        return none;
    }
    if (fidelity.identical()) {
        return wxGetTranslation("identical to the source");
    }
    return wxString::Format(wxGetTranslation("seen %.1f dB"), fidelity.seenPsnr()) +
           wxString::FromUTF8(" \xC2\xB7 ") +
           wxString::Format(wxGetTranslation("PSNR %.1f dB"), fidelity.pixelPsnr());
}

size_t frameAtTime(size_t lead, unsigned leadPeriodMs, unsigned periodMs, size_t frames) {
    if (frames == 0) {
        return 0;
    }
    // Both periods count as at least 1 ms, so a zero cannot divide. Example: lead frame 30 at 33
    // ms is 990 ms; a device at 100 ms then shows frame 990 / 100 = 9, or its last frame if it has
    // fewer.
    const uint64_t at = (uint64_t)lead * std::max(1u, leadPeriodMs) / std::max(1u, periodMs);
    return (size_t)std::min<uint64_t>(at, frames - 1);
}

int gridColumns(size_t cells, int cellWidth, int roomWidth) {
    // A zero or negative cell width counts as one cell fitting. Example: 500 pixels of room at 160
    // per cell fit 3 across. With only 2 cells, 2 go across; with no cells, still 1.
    const int fits = cellWidth > 0 ? roomWidth / cellWidth : 1;
    return (int)std::max<size_t>(1, std::min<size_t>(cells, (size_t)std::max(1, fits)));
}

wxString pixelKindName(int bitsPerPixel, bool rgb332) {
    tav::PixelKind kind = tav::PixelKind::Mono;
    tav::pixelKindOf(bitsPerPixel, rgb332, kind); // any other depth reads as 1-bit
    return tav::pixelKindName(kind);
}

wxString gridCellDetails(const wxString& kind, uint64_t bytes, const tav::Fidelity& fidelity,
                         const wxString& noPsnr) {
    const wxString dot = wxString::FromUTF8(" \xC2\xB7 ");
    return kind + dot + byteSize((double)bytes) + "\n" + fidelityText(fidelity, noPsnr);
}

} // namespace Tavisto
