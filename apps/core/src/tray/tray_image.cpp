// The tray icon's image, drawn once into the program's memory: three rounded
// bars of rising height and a slanting stroke to their right, on a
// transparent background, shaded from cyan (top left) to blue (bottom right).

#include <algorithm>
#include <array>
#include <cmath>

#include "tray/tray.h"

namespace tulmo::core {

namespace {

constexpr int kSize = kTrayIconSize;
// Samples per pixel side: edges get 16 coverage levels, smooth at 32 px.
constexpr int kSamples = 4;

struct Bar {
    float x0, y0, x1, y1;
};
// Left, top, right, bottom; all bars stand on the same line.
constexpr Bar kBars[] = {{3, 17, 8, 28}, {10, 11, 15, 28}, {17, 5, 22, 28}};
constexpr float kBarRadius = 2.5f;
// The stroke: from the foot of the bars up to the top right.
constexpr float kStroke[4] = {24.5f, 28.0f, 29.0f, 5.0f};
constexpr float kStrokeHalfWidth = 1.6f;

bool in_bar(const Bar& b, float x, float y) {
    if (x < b.x0 || x > b.x1 || y < b.y0 || y > b.y1) return false;
    // Distance from the rectangle shrunk by the radius.
    float dx = std::max({b.x0 + kBarRadius - x, 0.0f, x - (b.x1 - kBarRadius)});
    float dy = std::max({b.y0 + kBarRadius - y, 0.0f, y - (b.y1 - kBarRadius)});
    return dx * dx + dy * dy <= kBarRadius * kBarRadius;
}

bool in_stroke(float x, float y) {
    const float ax = kStroke[0], ay = kStroke[1], bx = kStroke[2], by = kStroke[3];
    const float vx = bx - ax, vy = by - ay;
    float t = ((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy);
    t = std::clamp(t, 0.0f, 1.0f);
    const float dx = x - (ax + t * vx), dy = y - (ay + t * vy);
    return dx * dx + dy * dy <= kStrokeHalfWidth * kStrokeHalfWidth;
}

std::array<std::uint8_t, kSize * kSize * 4> draw() {
    std::array<std::uint8_t, kSize * kSize * 4> px{};
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            int hits = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    const float fx = x + (sx + 0.5f) / kSamples;
                    const float fy = y + (sy + 0.5f) / kSamples;
                    bool in = in_stroke(fx, fy);
                    for (const auto& b : kBars) in = in || in_bar(b, fx, fy);
                    hits += in ? 1 : 0;
                }
            }
            const float t = (x + y) / float(2 * (kSize - 1));
            std::uint8_t* p = &px[static_cast<std::size_t>(y * kSize + x) * 4];
            p[0] = static_cast<std::uint8_t>(std::lround(0x22 + t * (0x25 - 0x22)));
            p[1] = static_cast<std::uint8_t>(std::lround(0xD3 + t * (0x63 - 0xD3)));
            p[2] = static_cast<std::uint8_t>(std::lround(0xEE + t * (0xEB - 0xEE)));
            p[3] = static_cast<std::uint8_t>(hits * 255 / (kSamples * kSamples));
        }
    }
    return px;
}

}  // namespace

std::span<const std::uint8_t> tray_icon_pixels() {
    static const auto pixels = draw();
    return pixels;
}

}  // namespace tulmo::core
