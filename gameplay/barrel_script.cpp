/*
 * Turns and slides a barrel and gives it its look. At the start it takes its slide limits from the
 * camera's edges; then each frame movType selects which turn and slide rates to set from the
 * current angle and x, and the rates are applied. Between limits the last rate persists in
 * rotateCant and movCant, which is what carries a swing from one end to the other.
 */
#include "gameplay/barrel_script.h"

#include "gameplay/game_play_script.h"
#include "platform/engine.h"

namespace {
// Rates are steps per frame, on purpose not scaled by the frame time.
constexpr float kTurn = 3;
constexpr float kSlide = 2;

bool within(float v, float lo, float hi) {
    return v >= lo && v <= hi;
}
}  // namespace

void BarrelScript::start() {
    sprite = gameObject().getComponent<engine::SpriteRenderer>();
    rotateCant = 0;
    movCant = 0;
    engine::RenderWorld& world = engine::renderWorld(engine());
    engine::Camera* cam = world.mainCamera();
    // Without a camera or sprite the limits keep whatever values they had.
    if (!cam || !sprite) return;
    float left = cam->screenToWorldPoint({0, 0, 0}).x;
    float right = cam->screenToWorldPoint({static_cast<float>(world.screenWidth),
                                           static_cast<float>(world.screenHeight), 0})
                      .x;
    float w = sprite->bounds().size.x;
    leftPos = left + w * 0.5f + 0.1f;
    rightPos = right - w * 0.5f - 0.1f;
}

void BarrelScript::update() {
    // Returning before anything is written freezes the barrel, and its rates resume after the
    // pause.
    if (GamePlayScript::gamePaused) return;
    float angle = transform().eulerAngles().z;
    float x = transform().localPosition().x;
    auto slideRate = [&] {
        if (x <= leftPos)
            movCant = kSlide;
        else if (x >= rightPos)
            movCant = -kSlide;
    };
    switch (movType) {
        case 1:
            // Steps of 3 can miss an exact angle, so each end is a window wider than a step. From
            // 0 the barrel turns down through 357 to 279, flips, and climbs back to 0.
            if (within(angle, 0, 5))
                rotateCant = -kTurn;
            else if (within(angle, 270, 280))
                rotateCant = kTurn;
            break;
        case 2:
            if (within(angle, 0, 5))
                rotateCant = kTurn;
            else if (angle >= 90)
                rotateCant = -kTurn;
            break;
        case 3:
            rotateCant = kTurn;
            break;
        case 4:
            // This swing passes through 0: up from 279 to 90, then back down.
            if (within(angle, 270, 280))
                rotateCant = kTurn;
            else if (within(angle, 90, 100))
                rotateCant = -kTurn;
            break;
        case 5:
            slideRate();
            break;
        case 6:
            slideRate();
            rotateCant = kTurn;
            break;
        default:
            // Other movement types leave the transform untouched.
            return;
    }
    if (movType == 5 || movType == 6) {
        engine::Vec3 p = transform().localPosition();
        // A rate of 2 moves it 0.2 units per frame, and z is set to 1 each time.
        transform().setLocalPosition({p.x + movCant * 0.1f, p.y, 1});
    }
    if (movType != 5) transform().setLocalRotationZ(transform().localRotationZ() + rotateCant);
}

void BarrelScript::setBarrelType(int type) {
    barrelType = type;
    // The zone generator may re-type a barrel before its first frame.
    engine::SpriteRenderer* own =
        sprite ? sprite : gameObject().getComponent<engine::SpriteRenderer>();
    engine::GameObject* automatic = find("AutomaticBarrelModel");
    engine::GameObject* normal = find("NormalBarrelModel");
    engine::GameObject* model = type == 1 ? normal : automatic;
    auto* source = model ? model->getComponent<engine::SpriteRenderer>() : nullptr;
    // If the model or either sprite is missing, the type still changes but the look stays.
    if (own && source) own->sprite = source->sprite;
}

void BarrelScript::startBlinking() {
    if (sprite) sprite->color = {1, 1, 1, 0.7f};
}

void BarrelScript::stopBlink() {
    if (sprite) sprite->color = {1, 1, 1, 1};
}
