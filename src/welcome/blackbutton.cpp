/*
 * Paints the dark pill button in the framework's CG drawing model and toggles its stored value on
 * each action. Painting runs inside one saved state. It draws a black rim one point larger than
 * the frame with a light shadow, then clips to the rounded body for the grey fill and sheen, then
 * adds a dark ring while MouseStatus is 2. The caption colour is handed back through the
 * out-parameter before the state is restored.
 */
#include "blackbutton.h"

#include "imaging/cgcolor.h"
#include "imaging/cgcontext.h"
#include "imaging/cgcontextref.h"
#include "imaging/cgpath.h"

BlackButton::BlackButton(QWidget *parent)
    : CGButton(parent)
{
    // The rim and its highlight reach one point beyond the frame; the owner leaves room for them.
    setAttribute(Qt::WA_TranslucentBackground);
}

void BlackButton::setValue(int32_t value)
{
    mValue = value;
    update();
}

void BlackButton::Event_CGPaint(const std::shared_ptr<CGContext> &context, int32_t &textFlush,
                                int32_t &textOptions, int32_t &textColor, int32_t &fontID)
{
    Q_UNUSED(textFlush);
    Q_UNUSED(textOptions);
    Q_UNUSED(fontID);
    if (!context)
        return;
    CGContext &c = *context;
    const float left = float(TrueLeft());
    const float top = float(TrueTop());
    const float w = float(width());
    const float h = float(height());
    // CG coordinates count upward from the window's bottom, so the button's bottom edge is the
    // window height less its top and height; e.g. window 321, top 41 and height 22 give y = 258.
    const float y = float(windowHeight()) - (top + h);

    c.SaveState();
    c.SetShadowWithColor(0, 1, 1, CGColor::Grey(1, 0.5f));
    c.SetFillColor(CGColor::Black());
    // The rim is the frame grown by one point on every side, with a corner radius of half the
    // height, which gives the round pill ends.
    c.FillRoundRect(CGRect{{left - 1, y - 1}, {w + 2, h + 2}}, h / 2);
    // The shadow is cleared so the body and sheen drawn next cast none.
    c.SetShadow(0, 0, 0);

    c.SetClipping(left, y, w, h);
    // The radius is cut to a whole point, e.g. height 22 gives 11 and height 21 gives 10.
    const float r = float(int(h / 2));
    const std::shared_ptr<CGPath> body = CGPath::CreateFromContext(context);
    body->AddRoundRect(CGRect{{0, 0}, {w, h}}, r);
    CGContextBeginPath(c.Handle);
    CGContextAddPath(c.Handle, CGPathToPainterPath(body->pathRef()));
    CGContextClip(c.Handle);

    c.SetFillColor(CGColor::Grey(0.16f, 1));
    c.FillRect(CGRect{{0, 0}, {w, h}});
    // With y counting upward, the gradient runs from the top edge down to 0.6 h, so the sheen
    // covers the top 40 % and the flat fill shows below it.
    c.DrawLinearGradient(
        CGPoint{0, h}, CGColor::Grey(0.32f, 1), CGPoint{0, 0.6f * h}, CGColor::Grey(0.16f, 1));

    if (MouseStatus == 2) {
        const std::shared_ptr<CGPath> ring = CGPath::CreateFromContext(context);
        // The ring spans 20 points past the body on every side, around the body's own rounded
        // outline; drawn under the body clip with a black shadow, it darkens the body along its
        // edges.
        ring->AddRect(CGRect{{-20, -20}, {w + 40, h + 40}});
        ring->AddRoundRect(CGRect{{0, 0}, {w, h}}, r);
        c.SetFillColor(CGColor::Black());
        c.SetShadowWithColor(0, 2.5f, 10, CGColor::Black());
        c.DrawPath(ring, 1);
    }
    // -2 is handed back as the caption colour in every mouse state.
    textColor = -2;
    c.RestoreState();
}

void BlackButton::Event_Action()
{
    // Any value other than 1 becomes 1, so 5 flips to 1 and 1 flips to 0; the value changes and
    // repaints before listeners see Action.
    setValue(mValue == 1 ? 0 : 1);
    emit Action();
}
