/*
 * Steps a stored angle, never read back after start.
 */
#include "gameplay/dressing/rotate.h"

void Rotate::start() {
    clock_ = &time();
    spun_ = &transform();
    angle = spun_->eulerAngles();
}

void Rotate::update() {
    // A 0.02 s frame adds 2 degrees.
    angle.y += clock_->deltaTime * 100;
    spun_->setEulerAngles(angle);
}
