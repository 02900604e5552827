/*
 * Picks how a blur of a given size is made and applies it: sizes up to 1 blur the picture itself,
 * larger ones blur a bilinearly reduced copy with a fixed radius, then scale the result back to
 * the picture's size.
 */
#include "sharedpictureeffects.h"

#include "effects/gaussianblur.h"
#include "effects/scaleeffect.h"

#include <algorithm>

namespace SharedPictureEffects {

BlurPlan blurPlan(int size, int width, int height)
{
    BlurPlan plan;
    plan.reducedWidth = width;
    plan.reducedHeight = height;
    if (size <= 1)
        return plan;
    // Size 20 gives factor 2.5 and radius 8, so a 4000-pixel width reduces to 1600.
    const float factor = size <= 8 ? float(size) / 2.0f : float(size) / 8.0f;
    plan.radius = size <= 8 ? 2 : 8;
    plan.factor = factor;
    plan.reduced = true;
    plan.reducedWidth = std::max(1, int(float(width) / factor));
    plan.reducedHeight = std::max(1, int(float(height) / factor));
    return plan;
}

QImage GaussianBlur(const QImage &pic, int size)
{
    if (pic.isNull())
        return QImage();
    const BlurPlan plan = blurPlan(size, pic.width(), pic.height());
    const ::GaussianBlur blur(plan.radius);
    if (!plan.reduced)
        return blur.ApplyEffect(pic);
    const QImage small = ScaleEffect::BilinearScale(pic, plan.reducedWidth, plan.reducedHeight);
    return ScaleEffect::BilinearScale(blur.ApplyEffect(small), pic.width(), pic.height());
}

} // namespace SharedPictureEffects
