#pragma once

#include <QImage>

namespace SharedPictureEffects {

// How a blur of a given size is made: on a copy reduced by `factor` with a fixed `radius`, then
// scaled back. Sizes up to 1 blur the picture itself with radius 1; sizes 2 to 8 use factor size /
// 2 and radius 2; larger sizes factor size / 8 and radius 8. The reduced copy is at least 1 x 1.
struct BlurPlan
{
    int radius = 1;
    double factor = 1.0;
    int reducedWidth = 0;
    int reducedHeight = 0;
    bool reduced = false;
};

BlurPlan blurPlan(int size, int width, int height);

// Blurs with a large radius on a copy reduced by the blur size, then scales back: a radius-800 blur
// of a 24 MP photo costs the same as a radius-8 blur of a 60 x 40 copy. A new picture of pic's
// size.
QImage GaussianBlur(const QImage &pic, int size);

} // namespace SharedPictureEffects
