#include "Tavisto_DeviceGrid.h"

#include <wx/display.h>
#include <wx/filename.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>
#include <cmath>

#include "Tavisto_Animation.h"
#include "Tavisto_AnimationPanel.h"
#include "Tavisto_FrameView.h"
#include "Tavisto_SourceFrames.h"
#include "Tavisto_Utils.h"

namespace Tavisto {

namespace {

// Room around each cell, and what a label may need beyond its screen.
const int kCellMargin = 6;

} // namespace

DeviceGrid::DeviceGrid(wxWindow* parent, const std::vector<DeviceFile>& entries,
                       const Parameters& parameters, int zoom, bool transparencyGrid, int picked)
    : wxScrolledWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxHSCROLL | wxVSCROLL,
                       "device grid"),
      mLeadFrames(0), mLeadPeriodMs(0), mShown(0), mZoom(zoom), mPicked(picked) {
    SetScrollRate(10, 10);
    Utils::showClassicScrollBars(this);
    mTimer.SetOwner(this);
    Bind(wxEVT_TIMER, &DeviceGrid::onTimer, this);

    uint64_t keptBytes = 0;
    for (size_t i = 0; i < entries.size(); i++) {
        const DeviceFile& entry = entries[i];
        Cell cell;
        cell.box = new wxPanel(this, wxID_ANY);
        wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
        cell.panel = new AnimationPanel(cell.box);
        cell.name = new wxStaticText(cell.box, wxID_ANY, entry.device->getDisplayName());
        cell.details = new wxStaticText(cell.box, wxID_ANY, "");
        sizer->Add(cell.panel, 0, 0, 0);
        sizer->Add(cell.name, 0, wxTOP, 4);
        sizer->Add(cell.details, 0, 0, 0);
        cell.box->SetSizer(sizer);

        cell.animation.reset(new Animation(entry.fileName, *entry.device));
        Animation& animation = *cell.animation;
        if (!animation.isOk()) {
            cell.panel->Hide();
            cell.details->SetLabel(wxGetTranslation("the file cannot be read"));
        } else {
            cell.periodMs = std::max(Animation::kShortestFrameMs, animation.getMsPerFrame());
            cell.frameCount = (size_t)animation.getFrameCount();
            cell.panel->setScreenSize((int)animation.getWidth(), (int)animation.getHeight());
            cell.panel->setZoom(zoom);
            cell.panel->setTransparencyGrid(transparencyGrid);
            if (animation.decodeAll(cell.frames, kKeptFrameBytes - keptBytes)) {
                keptBytes +=
                    (uint64_t)cell.frames.size() * animation.getWidth() * animation.getHeight() * 4;
            }
            // Scored as the converter scores it: every frame against the
            // source fitted to the screen.
            wxString noPsnr = wxGetTranslation("not measured");
            SourceFrames source;
            wxString problem;
            FrameError error;
            error.channels = tav::channelsFor((int)animation.getBitsPerPixel());
            if (!cell.frames.empty() && source.open(parameters, (int)animation.getWidth(),
                                                    (int)animation.getHeight(), problem)) {
                wxImage picture;
                for (size_t f = 0; f < cell.frames.size() && source.frame(f, picture); f++) {
                    error.add(picture, cell.frames[f]);
                }
            } else if (!cell.frames.empty()) {
                noPsnr = wxGetTranslation("no source to compare");
            }
            const wxULongLong bytes = wxFileName::GetSize(entry.path);
            cell.details->SetLabel(gridCellDetails(
                pixelKindName(animation.getBitsPerPixel(), entry.device->isRGB332()),
                bytes == wxInvalidSize ? 0 : bytes.GetValue(), error.fidelity, noPsnr));
            // The lead: the finest time step, then the most frames.
            if (mLeadFrames == 0 || cell.periodMs < mLeadPeriodMs ||
                (cell.periodMs == mLeadPeriodMs && cell.frameCount > mLeadFrames)) {
                mLeadPeriodMs = cell.periodMs;
                mLeadFrames = cell.frameCount;
            }
            // A looping file plays round and round here as it does alone.
            mLoops = mLoops || animation.isLooping();
        }
        // A click anywhere on a cell picks its device.
        for (wxWindow* w : {(wxWindow*)cell.box, (wxWindow*)cell.panel, (wxWindow*)cell.name,
                            (wxWindow*)cell.details}) {
            w->Bind(wxEVT_LEFT_DOWN, [this, i](wxMouseEvent&) { pick((int)i); });
        }
        mCells.push_back(std::move(cell));
    }
    pick(picked);
    layoutCells();
    showFrame(0);
}

DeviceGrid::~DeviceGrid() {
    mTimer.Stop();
    Unbind(wxEVT_TIMER, &DeviceGrid::onTimer, this);
}

void DeviceGrid::showFrame(size_t frame) {
    if (mLeadFrames == 0) {
        return;
    }
    mShown = std::min(frame, mLeadFrames - 1);
    for (Cell& cell : mCells) {
        if (cell.frameCount == 0) {
            continue;
        }
        const size_t f = frameAtTime(mShown, mLeadPeriodMs, cell.periodMs, cell.frameCount);
        if (f == cell.shown) {
            continue;
        }
        cell.shown = f;
        wxImage image =
            cell.frames.empty() ? cell.animation->frameImage((uint32)f) : cell.frames[f];
        cell.panel->updateImage(image);
    }
    if (mOnFrame) {
        mOnFrame(mShown);
    }
}

void DeviceGrid::play() {
    if (mLeadFrames < 2) {
        return;
    }
    if (mShown + 1 >= mLeadFrames) {
        showFrame(0); // played to its end: from the start again
    }
    mTimer.Start((int)mLeadPeriodMs);
}

void DeviceGrid::pause() {
    mTimer.Stop();
}

void DeviceGrid::onTimer(wxTimerEvent&) {
    size_t next = mShown + 1;
    if (next >= mLeadFrames) {
        if (!mLoops && (!mLoopWanted || !mLoopWanted())) {
            mTimer.Stop();
            if (mOnFrame) {
                mOnFrame(mShown);
            }
            return;
        }
        next = 0;
    }
    showFrame(next);
}

void DeviceGrid::setZoom(int zoom) {
    mZoom = zoom;
    for (Cell& cell : mCells) {
        cell.panel->setZoom(zoom);
    }
    layoutCells();
}

void DeviceGrid::setTransparencyGrid(bool grid) {
    for (Cell& cell : mCells) {
        cell.panel->setTransparencyGrid(grid);
    }
}

void DeviceGrid::pick(int cell) {
    if (cell < 0 || (size_t)cell >= mCells.size()) {
        return;
    }
    mPicked = cell;
    for (size_t i = 0; i < mCells.size(); i++) {
        wxFont font = mCells[i].name->GetFont();
        font.SetWeight((int)i == cell ? wxFONTWEIGHT_BOLD : wxFONTWEIGHT_NORMAL);
        mCells[i].name->SetFont(font);
    }
}

void DeviceGrid::layoutCells() {
    int cellWidth = 0;
    for (Cell& cell : mCells) {
        const wxSize content = cell.panel->contentSize();
        cell.panel->SetMinSize(content);
        cell.panel->SetSize(content);
        cell.box->Layout();
        cell.box->GetSizer()->SetSizeHints(cell.box);
        cellWidth = std::max(cellWidth, cell.box->GetBestSize().GetWidth() + 2 * kCellMargin);
    }
    int display = wxDisplay::GetFromWindow(this);
    const wxRect area = wxDisplay(display == wxNOT_FOUND ? 0 : display).GetClientArea();
    const int columns = gridColumns(mCells.size(), cellWidth, area.GetWidth() - 60);
    if (GetSizer() != nullptr) {
        GetSizer()->Clear(false); // the cells leave it before a new one takes them
    }
    wxFlexGridSizer* sizer = new wxFlexGridSizer(columns, 0, 0);
    for (Cell& cell : mCells) {
        sizer->Add(cell.box, 0, wxALL, kCellMargin);
    }
    SetSizer(sizer, true); // the old sizer goes; the cells stay
    FitInside();
    Layout();
}

wxSize DeviceGrid::contentSize() const {
    return GetSizer() != nullptr ? GetSizer()->CalcMin() : wxSize(0, 0);
}

} // namespace Tavisto
