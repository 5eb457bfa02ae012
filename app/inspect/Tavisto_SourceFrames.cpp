#include "Tavisto_SourceFrames.h"

#include <string.h>

#include <wx/intl.h>

#include "cvt_options.h"
#include "cvt_source.h"

namespace Tavisto {

namespace {

// A 454 x 454 picture is 0.8 MB: a few dozen cost little.
const size_t kCachedPictures = 32;

} // namespace

SourceFrames::SourceFrames() : mWidth(0), mHeight(0), mScaling((int)cvt::Scaling::Bilinear) {}

SourceFrames::~SourceFrames() {}

bool SourceFrames::open(const Parameters& p, int width, int height, wxString& error) {
    mCursor.reset();
    mCache.clear();
    mPictures.clear();
    // The settings the converter takes from these parameters, read by its
    // own parser: the comparison reads the source as the conversion did.
    // A value it refuses leaves its default, as the conversion never ran.
    const wxArrayString words = p.getConverterArguments();
    std::vector<std::string> args;
    for (const wxString& word : words) {
        args.push_back(std::string(word.fn_str()));
    }
    std::vector<std::string> ignored;
    cvt::Settings s = cvt::parseCommandLine(args, ignored).settings;
    // Raw YUV takes its frame size from -r when its name has none; the
    // comparison's size is the animation's.
    s.width = width;
    s.height = height;
    mClip = std::make_unique<cvt::Clip>();
    std::string message;
    if (!cvt::openSource(s, *mClip, message)) {
        error = wxString::FromUTF8(message);
        return false;
    }
    mPictures = cvt::recordPictures(*mClip, s);
    if (mPictures.empty()) {
        error = wxGetTranslation("The source has more frames than an animation may have.");
        return false;
    }
    mWidth = width;
    mHeight = height;
    mScaling = (int)s.scaling;
    mCursor = mClip->cursor();
    return true;
}

bool SourceFrames::frame(size_t record, wxImage& out) {
    if (!mCursor || record >= mPictures.size()) {
        return false;
    }
    const size_t picture = mPictures[record];
    for (auto it = mCache.begin(); it != mCache.end(); ++it) {
        if (it->first == picture) {
            mCache.splice(mCache.begin(), mCache, it);
            out = mCache.front().second;
            return true;
        }
    }
    cvt::Image fitted;
    std::string error;
    if (!cvt::fittedPicture(*mCursor, picture, mWidth, mHeight, (cvt::Scaling)mScaling, fitted,
                            error)) {
        return false;
    }
    wxImage image(fitted.width, fitted.height, false);
    image.SetAlpha();
    unsigned char* rgb = image.GetData();
    unsigned char* alpha = image.GetAlpha();
    for (size_t i = 0; i < (size_t)fitted.width * fitted.height; i++) {
        memcpy(&rgb[3 * i], &fitted.rgba[4 * i], 3);
        alpha[i] = fitted.rgba[4 * i + 3];
    }
    mCache.emplace_front(picture, image);
    if (mCache.size() > kCachedPictures) {
        mCache.pop_back();
    }
    out = image;
    return true;
}

} // namespace Tavisto
