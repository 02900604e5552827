#pragma once

#include "controls/cgbutton.h"
#include "controls/controlstheme.h"

// The toggle form of CGButton: every Action flips Value between 0 and 1 (any other value becomes
// 1) and then emits Action. Its body is a theme push button that shows the value, the press and
// the keyboard focus; while it is on, the caption gets a shadow 2 points below, the emphasised
// font and, unless the button is inactive, the on-button text colour.
class MetalButton : public CGButton
{
    Q_OBJECT
public:
    explicit MetalButton(QWidget *parent = nullptr);

    int32_t Value() const { return mValue; }
    // Stores the value and repaints (erasing).
    void setValue(int32_t value);

    // The theme button record the next paint passes: the draw state, kind 32, the value's low 16
    // bits and the focus adornment when the button holds the focus.
    HIThemeButtonDrawInfo drawInfo() const;

protected:
    void Event_CGPaint(const std::shared_ptr<CGContext> &context, int32_t &textFlush,
                       int32_t &textOptions, int32_t &textColor, int32_t &fontID) override;
    void Event_Action() override;

private:
    int32_t mValue = 0;
};
