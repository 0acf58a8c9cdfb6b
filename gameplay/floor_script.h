#pragma once
// One floating log. For now only what the character calls: the landing check and the log
// pools come with the log zones.
#include <cstdint>

#include "platform/scene.h"

class FloorScript : public engine::Behaviour {
  public:
    int32_t floorType = 0;           // 0 carries the character; anything else vanishes under it
    int32_t bounceNormalValue = 30;  // upward speed of the bounce off this log

    // The log drops away: its body turns dynamic with gravity scale 3.
    void removeFloor();
};
