#pragma once
// Small value types shared by every seam: positions, colours, rectangles.
#include <cmath>

namespace engine {

struct Vec2 {
    float x = 0, y = 0;
    constexpr Vec2() = default;
    constexpr Vec2(float x_, float y_) : x(x_), y(y_) {}
    constexpr Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
    constexpr Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
    constexpr Vec2 operator*(float s) const { return {x * s, y * s}; }
    constexpr bool operator==(const Vec2&) const = default;
};

struct Vec3 {
    float x = 0, y = 0, z = 0;
    constexpr Vec3() = default;
    constexpr Vec3(float x_, float y_, float z_ = 0) : x(x_), y(y_), z(z_) {}
    constexpr Vec3 operator+(Vec3 o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Vec3 operator-(Vec3 o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
    constexpr bool operator==(const Vec3&) const = default;
    constexpr Vec2 xy() const { return {x, y}; }
};

struct Color {
    float r = 1, g = 1, b = 1, a = 1;
    constexpr bool operator==(const Color&) const = default;
};

// Axis-aligned box in world units.
struct Bounds {
    Vec3 center;
    Vec3 size;
    Vec3 min() const { return center - size * 0.5f; }
    Vec3 max() const { return center + size * 0.5f; }
};

struct Rect {
    float x = 0, y = 0, width = 0, height = 0;
    constexpr bool contains(Vec2 p) const {
        return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height;
    }
};

constexpr float kDegToRad = 3.14159265358979323846f / 180.0f;

// Degrees folded into [0, 360), as rotations are read back. The same value as folding with
// fmod, without its cost on the per-frame path: in double the whole turns come off exactly
// (a float angle below 1e15 has few enough significant bits). How many turns is estimated with
// a product, not a division (a spinning coin folds its angle every frame); the estimate may be
// a turn off either way, which the corrections take back, and what is left is exact either way.
inline float normalizeDegrees(float d) {
    if (d >= 0.0f && d < 360.0f) return d;
    if (!(std::fabs(d) < 1e15f)) {
        float r = std::fmod(d, 360.0f);  // huge, infinite or NaN: rare, not worth a fast path
        if (r < 0) r += 360.0f;
        return r >= 360.0f ? r - 360.0f : r;
    }
    double x = d;
    double r = x - 360.0 * static_cast<double>(static_cast<long long>(x * (1.0 / 360.0)));
    if (r < 0) r += 360.0;
    if (r < 0) r += 360.0;
    if (r >= 360.0) r -= 360.0;
    auto f = static_cast<float>(r);
    return f >= 360.0f ? 0.0f : f;
}

}  // namespace engine
