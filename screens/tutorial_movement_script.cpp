/*
 * The back button and the Escape key share one way back to the menu.
 */
#include "screens/tutorial_movement_script.h"

#include "platform/engine.h"
#include "service/constants.h"

void TutorialMovementScript::onBackPress() {
    scenes().loadScene(PelkoJump::Constants::HOME_SCENE);
}

void TutorialMovementScript::update() {
    if (input().getKeyDown(engine::Key::Escape)) onBackPress();
}
