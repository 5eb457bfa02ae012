// The source animation as each record of a device's file shows it: read
// with the converter's own readers and fitted to the animation's size the
// way the converter fits it, for the viewer's "Compare with Source".
#ifndef TAVISTO_SOURCEFRAMES_H
#define TAVISTO_SOURCEFRAMES_H

#include <wx/image.h>
#include <wx/string.h>

#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Tavisto_Parameters.h"

namespace cvt {
struct Clip;
class PictureCursor;
} // namespace cvt

namespace Tavisto {

class SourceFrames {
public:
    SourceFrames();
    ~SourceFrames();

    // Opens the settings' source for an animation of this size. False,
    // with the reader's message, when it cannot be read.
    bool open(const Parameters& parameters, int width, int height, wxString& error);
    bool isOpen() const { return mCursor != nullptr; }
    size_t records() const { return mPictures.size(); }

    // The source picture record `record` (from 0) shows, fitted to the
    // animation; transparent margins have alpha 0. False past the end or
    // when the source cannot be read after all.
    bool frame(size_t record, wxImage& out);

private:
    int mWidth;
    int mHeight;
    int mScaling;
    std::unique_ptr<cvt::Clip> mClip;
    std::unique_ptr<cvt::PictureCursor> mCursor;
    std::vector<size_t> mPictures; // the source picture of each record
    // Recently fitted pictures, most recent first: playing and stepping
    // ask for the same few again and again.
    std::list<std::pair<size_t, wxImage>> mCache;
};

} // namespace Tavisto

#endif // TAVISTO_SOURCEFRAMES_H
