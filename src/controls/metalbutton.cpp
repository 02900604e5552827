/*
 * Draws a theme toggle push button from the current value, state and focus, and flips the value on
 * each action. The paint handler also adjusts the caption settings that CGButton passes by
 * reference.
 */
#include "controls/metalbutton.h"

#include "imaging/cgcontext.h"

#include "framework/memoryblock.h"

MetalButton::MetalButton(QWidget *parent)
    : CGButton(parent)
{}

void MetalButton::setValue(int32_t value)
{
    mValue = value;
    // The framework's erasing invalidate; our widgets never leave stale pixels either way.
    update();
}

HIThemeButtonDrawInfo MetalButton::drawInfo() const
{
    HIThemeButtonDrawInfo info;
    info.version = 0;
    info.state = uint32_t(HIState());
    info.kind = kThemeTogglePushButton;
    // Only the low 16 bits are kept: 65537 is sent as 1.
    info.value = uint16_t(uint32_t(mValue) & 0xFFFF);
    info.adornment = hasFocus() ? kThemeAdornmentFocus : kThemeAdornmentNone;
    return info;
}

void MetalButton::Event_CGPaint(const std::shared_ptr<CGContext> &context, int32_t &textFlush,
                                int32_t &textOptions, int32_t &textColor, int32_t &fontID)
{
    Q_UNUSED(textFlush);
    const std::shared_ptr<MemoryBlock> bounds = HIBounds();
    const HIThemeButtonDrawInfo info = drawInfo();
    if (context) {
        // The theme button stands 2 points higher than the frame (y grows upward).
        bounds->setSingleValue(4, bounds->SingleValue(4) + 2);
        const CGRect rect{{bounds->SingleValue(0), bounds->SingleValue(4)},
                          {bounds->SingleValue(8), bounds->SingleValue(12)}};
        CGRect label;
        controls::HIThemeDrawButton(rect, info, context->Handle, 1, &label);
        bounds->setSingleValue(4, bounds->SingleValue(4) - 2);
    }
    if (mValue == 0) {
        textOptions = 4;
    } else {
        if (context)
            context->SetShadow(0, 2, 0);
        if (HIState() != 0)
            textColor = 35;
        // The font id 1 becomes 2, and any other id becomes 4.
        fontID = fontID == 1 ? 2 : 4;
    }
}

void MetalButton::Event_Action()
{
    // Only 1 turns off; 0, 2 or -5 all become 1.
    setValue(mValue == 1 ? 0 : 1);
    emit Action();
}
