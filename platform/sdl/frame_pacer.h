#pragma once
// When to start the next frame. With vsync that blocks, the display paces the loop and the
// pacer only watches; if presents turn out not to block (some drivers, virtual displays), it
// falls back to sleeping until the next frame's deadline so that frames stay evenly spaced.
namespace engine::sdl {

class FramePacer {
  public:
    // `period`: seconds per frame when the pacer paces; `vsync`: presents were asked to wait
    // for the display, whose refresh takes `refreshPeriod` seconds.
    FramePacer(double period, bool vsync, double refreshPeriod);

    // Called after each present at time `now` (seconds, monotonic). Returns the seconds to
    // sleep before the next frame starts.
    double afterPresent(double now);
    // Forget the past (after a wait for events): the next frame starts a fresh schedule.
    void restart();
    bool vsyncPaces() const { return vsync_; }

  private:
    double period_, refresh_;
    bool vsync_;
    int shortFrames_ = 0;  // frames in a row much shorter than a refresh
    double last_ = -1, next_ = -1;
};

}  // namespace engine::sdl
