// The painting of the element list: dark pill buttons, button rows, divider titles and label and
// value rows on the panel colour, all in the list's y-up coordinates (origin at its bottom-left
// corner after the clipping step).
#include "controls/blackdynamiccontrollist.h"

#include "controls/hudwindow.h"

#include "imaging/cgcolor.h"
#include "imaging/cgcontext.h"
#include "imaging/cgpath.h"
#include "imaging/coregraphics.h"
#include "platform/cfstring.h"

#include <QPainter>
#include <QScrollBar>

namespace {

// The base text style: font 1, left-flush, vertical flushness 1. Event_Paint changes fontID and
// horizontalFlushness for some row kinds and puts them back.
HIThemeTextInfo rowTextInfo()
{
    HIThemeTextInfo info;
    info.state = 1;
    info.fontID = 1;
    info.horizontalFlushness = 0;
    info.verticalFlushness = 1;
    info.options = 0;
    info.truncationPosition = 0;
    info.truncationMaxLines = 0;
    return info;
}

CGRect rectOf(float x, float y, float w, float h)
{
    return CoreGraphics::CGRectMake(x, y, w, h);
}

} // namespace

// One pass down the rows with one text style that each row kind changes and puts back; the
// buttons are drawn by DrawButton and DrawButtons.
void blackDynamicControlList::Event_Paint(QPainter &painter)
{
    // Without a window context nothing is painted.
    const std::shared_ptr<CGContext> context = windowContext(painter);
    if (!context)
        return;
    CGContext &ctx = *context;
    CGContextRef c = ctx.Handle;
    const int32_t W = width();
    const int32_t H = height();

    // Columns come from the width. For example, W = 300 gives cWidth 166, sliderWidth 130, cLeft
    // 300 - 193 = 107 and pbLeft (300 - 166) / 2 = 67.
    cWidth = W - 134;
    sliderWidth = cWidth - 36;
    cLeft = W - (cWidth + 27);
    pbLeft = (W - cWidth) / 2;

    // The clip is given in window y-up coordinates: the list's bottom edge sits at windowHeight -
    // (TrueTop + H).
    ctx.SetClipping(float(TrueLeft()), float(windowHeight() - (TrueTop() + H)), float(W), float(H));
    HIThemeTextInfo info = rowTextInfo();
    // Computed on every paint from the enabled and active-window state; drawPill reads this field,
    // so the buttons share the colour.
    TextColor = isEnabled() && isActiveWindow() ? -2 : 13;

    // Cleared, then filled with the panel colour, so no earlier paint shows through.
    ctx.ClearRect(rectOf(0, 0, float(W), float(H)));
    CGContextSetFillColor(c, HUDWindow::HUDColor()->toQColor());
    CGContextFillRect(c, rectOf(0, 0, float(W), float(H)));

    // b is the bottom of the current row in y-up coordinates. It starts at the top of the first
    // row, and each row's height is taken off before drawing. For example, H = 200, unscrolled: b
    // starts at 196, and a 23-point row is drawn from 173 to 196.
    int32_t b = H - layoutStart();
    for (const std::shared_ptr<dynamicControl> &element : control) {
        if (!element)
            continue;
        const int32_t r = std::max(element->Height(), rowHeight);
        b -= r;
        if (dynamic_cast<const EMCDivider *>(element.get())) {
            // The extra 5 points below the row leave the gap above the divider title, as
            // forEachRow counts it.
            b -= 5;
            // The divider title uses font 2 and a black shadow. The shadow, font and options go
            // back to the base style before the next row, and `continue` skips the pressed test.
            info.fontID = 2;
            HIThemeSetTextFill(TextColor, c);
            ctx.SetShadowWithColor(0, 2, 0, CGColor::Black());
            HIThemeDrawTextBox(element->captionText(),
                               rectOf(14, float(b), float(W - 14), float(rowHeight)),
                               info,
                               c,
                               1);
            ctx.SetShadow(0, 0, 0);
            info.fontID = 1;
            info.options = 0;
            continue;
        }
        // An element is drawn pressed while it is the one selected by the press.
        const bool pressed = element == m_selectedElement;
        if (const auto *button = dynamic_cast<const EMCButton *>(element.get())) {
            // The cHeight-tall button sits on the row's bottom edge, in the centred column.
            DrawButton(*button, ctx, pbLeft, b, cWidth, cHeight, pressed);
        } else if (const auto *row = dynamic_cast<const EMCButtons *>(element.get())) {
            // DrawButtons places its buttons with buttonRowGeometry, the same as hit testing, so
            // clicks and drawing agree.
            DrawButtons(*row, ctx, pbLeft, b, cWidth, cHeight);
        } else {
            // Label text is right-flushed into the column from 4 to cLeft - 7 (4 to 100 when cLeft
            // is 107). Flushness returns to 0 so the value is drawn left-flushed.
            if (element->Caption) {
                HIThemeSetTextFill(TextColor, c);
                info.horizontalFlushness = 2;
                HIThemeDrawTextBox(element->captionText(),
                                   rectOf(4, float(b), float(cLeft - 11), float(cHeight)),
                                   info,
                                   c,
                                   1);
                info.horizontalFlushness = 0;
            }
            // A null Value draws an empty string. The value column ends at W - 27.
            if (const auto *caption = dynamic_cast<const EMCCaption *>(element.get())) {
                const QString value = caption->Value ? caption->Value->StringValue() : QString();
                HIThemeDrawTextBox(value,
                                   rectOf(float(cLeft), float(b), float(cWidth), float(cHeight)),
                                   info,
                                   c,
                                   1);
            }
        }
    }
    ctx.Close();
}

// SaveState and RestoreState bracket the pill, so its clip, shadow and fills do not reach the next
// row.
void blackDynamicControlList::drawPill(CGContext &context, const QString &caption, int32_t fontId,
                                       float x, float y, float w, float h, bool pressed,
                                       float gradientEnd)
{
    CGContextRef c = context.Handle;
    context.SaveState();

    // Rim: a black outline one point wider all round, with a soft light line beneath.
    context.SetShadowWithColor(0, 1, 1, CGColor::Grey(1, 0.5f));
    context.SetFillColor(CGColor::Black());
    // The rim rectangle is one point larger on every side, with a corner radius of half the
    // height.
    context.FillRoundRect(rectOf(x - 1, y - 1, w + 2, h + 2), h / 2);
    context.SetShadow(0, 0, 0);

    context.SetClipping(x, y, w, h);
    // The body radius is truncated to a whole number: h = 19 gives 9.
    const float radius = float(int32_t(h / 2));
    std::shared_ptr<CGPath> body = CGPath::CreateFromContext(&context);
    body->AddRoundRect(rectOf(0, 0, w, h), radius);
    context.BeginPath();
    // The round body becomes the clip, so the fills below stay inside it.
    CGContextAddPath(c, CGPathToPainterPath(body->pathRef()));
    context.EndPath();
    CGContextClip(c);

    context.SetFillColor(CGColor::Grey(0.16f, 1));
    // The base fill is grey 0.16. The gradient runs from grey 0.32 at the top (y = h, since y
    // points up) to gradientEnd, where it meets the base grey. With h = 19, DrawButton's 11.4
    // lightens the top 40% and DrawButtons' 7.6 lightens the top 60%.
    context.FillRect(rectOf(0, 0, w, h));
    context.DrawLinearGradient(
        CGPoint{0, h}, CGColor::Grey(0.32f, 1), CGPoint{0, gradientEnd}, CGColor::Grey(0.16f, 1));

    if (pressed) {
        // A frame filled outside the clip: only its shadow falls into the button.
        std::shared_ptr<CGPath> frame = CGPath::CreateFromContext(&context);
        frame->AddRect(rectOf(-20, -20, w + 40, h + 40));
        frame->AddRoundRect(rectOf(0, 0, w, h), radius);
        context.SetFillColor(CGColor::Black());
        context.SetShadowWithColor(0, 2.5f, 10, CGColor::Black());
        context.DrawPath(frame, 1);
    }

    // The caption is centred with a black shadow, in the TextColor set by Event_Paint.
    context.SetShadowWithColor(0, 1, 3, CGColor::Black());
    HIThemeTextInfo info;
    info.state = 1;
    info.fontID = uint16_t(fontId);
    info.verticalFlushness = 1;
    info.horizontalFlushness = 1;
    HIThemeSetTextFill(TextColor, c);
    HIThemeDrawTextBox(caption, rectOf(0, 0, w, h), info, c, 1);

    context.RestoreState();
}

void blackDynamicControlList::DrawButton(const EMCButton &button, CGContext &context, int32_t x,
                                         int32_t y, int32_t w, int32_t h, bool pressed)
{
    // A single button's caption uses the TextSize font, and its light band ends at 0.6 × h from
    // the bottom.
    drawPill(context,
             button.captionText(),
             TextSize,
             float(x),
             float(y),
             float(w),
             float(h),
             pressed,
             0.6f * float(h));
}

void blackDynamicControlList::DrawButtons(const EMCButtons &row, CGContext &context, int32_t x,
                                          int32_t y, int32_t w, int32_t h)
{
    Q_UNUSED(x);
    Q_UNUSED(w);
    // Every button in the row shares the row's y and height and uses font 1. The one whose index
    // equals row.pushed is drawn pressed.
    for (const ButtonSpan &span : buttonRowGeometry(row)) {
        const std::shared_ptr<CFString> &caption = row.Button[size_t(span.index)];
        drawPill(context,
                 caption ? caption->StringValue() : QString(),
                 1,
                 float(span.left),
                 float(y),
                 float(span.width),
                 float(h),
                 row.pushed == span.index,
                 float(h) - 0.6f * float(h));
    }
}
