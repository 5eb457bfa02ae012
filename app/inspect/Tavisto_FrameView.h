// How the viewer draws a frame and describes it, without a window: zoom,
// the transparency grid, the block map's tints, the status line and a
// frame's fidelity to its source.
#ifndef TAVISTO_FRAMEVIEW_H
#define TAVISTO_FRAMEVIEW_H

#include <wx/colour.h>
#include <wx/gdicmn.h>
#include <wx/image.h>
#include <wx/string.h>

#include <stdint.h>

#include <memory>
#include <utility>
#include <vector>

#include "tav_fidelity.h"
#include "Tavisto_FrameRecords.h"

namespace Tavisto {

const int kMinZoom = 1;
const int kMaxZoom = 8;

// A zoom within kMinZoom..kMaxZoom.
int clampZoom(int zoom);

// A frame crosses from the playback thread to the GUI thread as one private
// copy. The worker makes it (the decoder's bitmap goes on changing), and
// the GUI thread takes it over without copying again, leaving an empty
// image behind: whichever thread lets go of the holder last then frees
// nothing the GUI thread still uses.
std::shared_ptr<wxImage> frameForGuiThread(const wxImage& shown);
wxImage takeFrame(const std::shared_ptr<wxImage>& frame);

// What the panel draws a frame with.
struct FrameLook {
    int zoom = 1;
    bool grid = false; // transparent pixels as a light checkerboard
    // The frame's block kinds, row by row (the block map); null for none.
    const std::vector<FrameRecords::BlockKind>* kinds = nullptr;
    int blocksAcross = 0;
};

// The panel's grey, which transparent pixels show without the grid.
wxColour panelGrey();
// The outline drawn around a screen, so that its extent shows.
wxColour outlineColour();
// The block map's tint for a kind, and its name in the legend ("skipped",
// "solid", "2 colours", "multi-colour", "raw").
wxColour blockKindColour(FrameRecords::BlockKind kind);
wxString blockKindName(FrameRecords::BlockKind kind);

// The part `area` (in frame pixels) of the frame as drawn: opaque, each
// pixel zoom x zoom, transparent pixels grey or checkered, blocks tinted.
wxImage drawnFrame(const wxImage& frame, const FrameLook& look, const wxRect& area);

// "1.2 s"; "48.3 KB" (or "805 B", "2.1 MB").
wxString seconds(double value);
wxString byteSize(double bytes);

// The viewer's status line for frame `frame` (from 0):
// "Frame 12 / 60 · 1.2 s / 6.0 s · 48.3 KB · 805 B per frame · pack level 2".
wxString frameStatus(size_t frame, const FrameRecords& records);

// The all-devices grid's status line, on the grid's clock:
// "Frame 12 / 60 · 1.2 s / 6.0 s".
wxString gridStatus(size_t frame, size_t frames, double msPerFrame);

// The zoom as both views' status lines end: "zoom 2×".
wxString zoomText(int zoom);

// The byte bars: one bar per frame across `width` pixels (several frames
// share a pixel column when there are more frames than pixels).
size_t frameAtX(int x, int width, size_t frames);
// The columns [first, last) frame `frame`'s bar takes.
std::pair<int, int> barColumns(size_t frame, int width, size_t frames);

// A frame's fidelity to its source, as the converter measures it
// (tav_fidelity.h): over the pixels the source shows, as seen and pixel by
// pixel, on luma for a monochrome screen. Both images of one size;
// nothing is counted otherwise.
tav::Fidelity frameFidelity(const wxImage& source, const wxImage& device, tav::Channels channels);

// Fidelity over many frames: their squared errors summed before the PSNR
// is taken, as the converter's table does.
struct FrameError {
    tav::Fidelity fidelity;
    tav::Channels channels = tav::Channels::Rgb;
    // False (nothing added) when the images differ in size.
    bool add(const wxImage& source, const wxImage& device);
};

// "seen 41.2 dB Â· PSNR 38.1 dB", or "identical to the source", or `none`
// when nothing was counted.
wxString fidelityText(const tav::Fidelity& fidelity, const wxString& none);

// The side-by-side grid of every device. Its frames are those of the lead
// device (the finest time step); at lead frame `lead` (from 0) each device
// shows the frame it shows at that moment, its last once its own ended.
size_t frameAtTime(size_t lead, unsigned leadPeriodMs, unsigned periodMs, size_t frames);
// How many cells go across: as many of `cellWidth` as `roomWidth` holds,
// at least one, no more than there are cells.
int gridColumns(size_t cells, int cellWidth, int roomWidth);
// A device's pixel kind as the converter names it: "16-bit", "RGB332",
// "ARGB2222", "1-bit".
wxString pixelKindName(int bitsPerPixel, bool rgb332);
// A grid cell's details: "RGB332 · 48.3 KB", then on a line of its own
// the fidelity as fidelityText gives it (`noPsnr` when there is none).
wxString gridCellDetails(const wxString& kind, uint64_t bytes, const tav::Fidelity& fidelity,
                         const wxString& noPsnr);

} // namespace Tavisto

#endif // TAVISTO_FRAMEVIEW_H
