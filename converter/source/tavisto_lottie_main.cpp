// tavisto-lottie: draws a Lottie animation's frames for the converter and
// the window, in a process of its own. rlottie can take minutes or all of
// memory over a hostile file; here it can be stopped at any moment, held to
// a memory limit, and its crash is an error line, not ours.
//
// Run by the converter only. Its one argument is the folder the file's
// image files are read from ("" for none). On standard input: the text's
// length (8 bytes, little-endian) and the text. It answers with the frame
// count and the first frame's number (4 bytes each), then draws each
// request (frame, width, height: 4 bytes each) as width x height
// premultiplied ARGB words, until its input ends.
#include <rlottie_capi.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "cvt_limits.h"
#include "cvt_lottie.h"

namespace {

bool readAll(void* out, size_t size) {
    return fread(out, 1, size, stdin) == size;
}

bool writeAll(const void* data, size_t size) {
    return fwrite(data, 1, size, stdout) == size && fflush(stdout) == 0;
}

uint32_t word(const uint8_t* b) {
    return (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TAVISTO_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TAVISTO_SANITIZED 1
#endif
#endif

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "tavisto-lottie is run by tavisto-convert\n");
        return 2;
    }
#ifndef TAVISTO_SANITIZED
    // What rlottie may take at most, whatever the file asks of it; the
    // sanitizers reserve far more address space for themselves.
    const rlimit memory = {cvt::kLottieHelperMemory, cvt::kLottieHelperMemory};
    setrlimit(RLIMIT_AS, &memory);
#endif
    uint8_t length[8];
    if (!readAll(length, sizeof length)) {
        return 2;
    }
    const uint64_t size = (uint64_t)word(length) | (uint64_t)word(length + 4) << 32;
    if (size > cvt::kMaxLottieBytes) {
        fprintf(stderr, "the Lottie text is too long\n");
        return 2;
    }
    std::string text((size_t)size, '\0');
    if (!readAll(&text[0], text.size())) {
        return 2;
    }
    Lottie_Animation* animation = lottie_animation_from_data(text.c_str(), "", argv[1]);
    if (animation == nullptr) {
        fprintf(stderr, "not a Lottie animation rlottie can draw\n");
        return 3;
    }
    text = std::string();
    const uint32_t head[2] = {(uint32_t)lottie_animation_get_totalframe(animation),
                              (uint32_t)lottie_animation_get_frame_at_pos(animation, 0)};
    if (!writeAll(head, sizeof head)) {
        return 2;
    }
    std::vector<uint32_t> pixels;
    uint8_t request[12];
    while (readAll(request, sizeof request)) {
        const uint32_t frame = word(request), width = word(request + 4), height = word(request + 8);
        if (width == 0 || height == 0 || width > (uint32_t)cvt::kMaxSourceSide ||
            height > (uint32_t)cvt::kMaxSourceSide) {
            fprintf(stderr, "cannot draw at %ux%u\n", width, height);
            return 2;
        }
        pixels.assign((size_t)width * height, 0);
        lottie_animation_render(animation, frame, pixels.data(), width, height, (size_t)width * 4);
        if (!writeAll(pixels.data(), pixels.size() * 4)) {
            return 2;
        }
    }
    lottie_animation_destroy(animation);
    return 0;
}
