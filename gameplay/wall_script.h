#pragma once
// Puts the side walls "LeftSide" and "RightSide" on the screen's edges before the first frame;
// the run controller keeps them level with the camera afterwards.
#include "platform/scene.h"

class WallScript : public engine::Behaviour {
  public:
    void start() override;
};
