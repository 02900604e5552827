#pragma once

#include "controls/cgbutton.h"

// The dark pill-shaped push button of the promotion pop-over: a black rim with a faint highlight
// below it, a dark grey body with a sheen over its top 40 %, an inner shadow while pressed and a
// white caption in every state. Like MetalButton, each Action flips Value (1 becomes 0, anything
// else 1) before the button emits its own Action.
class BlackButton : public CGButton
{
    Q_OBJECT
public:
    explicit BlackButton(QWidget *parent = nullptr);

    int32_t Value() const { return mValue; }
    // Stores the value and repaints.
    void setValue(int32_t value);

protected:
    void Event_CGPaint(const std::shared_ptr<CGContext> &context, int32_t &textFlush,
                       int32_t &textOptions, int32_t &textColor, int32_t &fontID) override;
    void Event_Action() override;

private:
    int32_t mValue = 0;
};
