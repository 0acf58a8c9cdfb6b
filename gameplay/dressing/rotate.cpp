/*
 * Keeps its own angle, starting from the turn the object already has, and advances y by frame
 * time.
 */
#include "gameplay/dressing/rotate.h"

void Rotate::start() {
    angle = transform().eulerAngles();
}

void Rotate::update() {
    angle.y += time().deltaTime * 100;
    transform().setEulerAngles(angle);
}
