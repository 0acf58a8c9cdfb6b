#include "platform/sdl/frame_pacer.h"

#include <algorithm>

namespace engine::sdl {

namespace {
// This many frames in a row at under half a refresh mean vsync does not block.
constexpr int kShortFramesForNoVsync = 10;
}  // namespace

FramePacer::FramePacer(double period, bool vsync, double refreshPeriod)
    : period_(period > 0 ? period : 1.0 / 60),
      refresh_(refreshPeriod > 0 ? refreshPeriod : period_),
      vsync_(vsync) {}

void FramePacer::restart() {
    last_ = next_ = -1;
    shortFrames_ = 0;
}

double FramePacer::afterPresent(double now) {
    if (vsync_ && last_ >= 0) {
        if (now - last_ < 0.5 * refresh_) {
            if (++shortFrames_ >= kShortFramesForNoVsync) vsync_ = false;
        } else {
            shortFrames_ = 0;
        }
    }
    if (vsync_) {
        last_ = now;
        return 0;
    }
    // next_ is when the next frame should start. The first frame is taken to have started
    // just now; a frame late by more than a period starts the next one at once, on a new
    // schedule, rather than racing through the missed ones.
    if (next_ < 0)
        next_ = now + period_;
    else if (now - next_ > period_)
        next_ = now;
    double sleep = std::max(0.0, next_ - now);
    last_ = now + sleep;
    next_ += period_;
    return sleep;
}

}  // namespace engine::sdl
