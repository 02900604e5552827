/*
 * Paints and drives the frameless dark panel. The panel colour is read from the preferences once
 * and cached in a function-local static that HUDColor, setTransparency and resetHUDColor share.
 * Qt's polish, mouse and paint events pass through guarded wrappers to the Event_ virtuals, which
 * subclasses may override. A press stores its point and a tag in SharedModule. The drag reads that
 * tag to move or resize the window, and the release reads it to decide whether to close. Each
 * paint draws the chrome through a drawing context, closes that context, and then emits Paint with
 * a painter.
 */
#include "controls/hudwindow.h"

#include "controls/controlstheme.h"
#include "controls/sharedmodule.h"

#include "kit/ifkwindowextensions.h"
#include "imaging/cgcolor.h"
#include "imaging/cgcontext.h"
#include "platform/cfnumber.h"
#include "platform/cfpreferences.h"
#include "platform/cfstring.h"
#include "platform/corefoundation.h"

#include "framework/exceptions.h"
#include "framework/guard.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace {

const QString kTransparencyKey = QStringLiteral("HUDTransparency");
constexpr float kDefaultTransparency = 0.8f;

// The stored panel alpha, or the default when it is absent or not a finite number; within 0..1.
float storedTransparency()
{
    // Stays null when the key is absent, so the next check returns the default without releasing
    // anything.
    CFTypeRef value = nullptr;
    try {
        value = CFPreferences::CopyAppValue(std::make_shared<CFString>(kTransparencyKey));
    } catch (const RuntimeException &) {
        // No preference domain to read (no main bundle): the panel keeps its default look.
        return kDefaultTransparency;
    }
    if (!value)
        return kDefaultTransparency;
    // A value that is not a number is released here and ignored; for example, a string stored
    // under the key gives 0.8.
    if (CFGetTypeID(value) != CFNumberGetTypeID()) {
        CFRelease(value);
        return kDefaultTransparency;
    }
    const float alpha = CFNumber::ConvertToSingle(value, false);
    if (!std::isfinite(alpha))
        return kDefaultTransparency;
    // Out-of-range numbers are pulled to the nearest bound: 1.5 becomes 1.0 and -0.2 becomes 0.0.
    return std::clamp(alpha, 0.0f, 1.0f);
}

} // namespace

// Null until HUDColor first builds the panel colour, and again after resetHUDColor.
std::shared_ptr<CGColor> HUDWindow::ControlHUDColor;

HUDWindow::HUDWindow(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint)
{
    setAttribute(Qt::WA_TranslucentBackground, true);
    setAutoFillBackground(false);
}

// The cache lives in a function-local static, so it is built on first call. HUDColor,
// setTransparency and resetHUDColor all read and write this same pointer.
std::shared_ptr<CGColor> &HUDWindow::cachedColor()
{
    static std::shared_ptr<CGColor> colour;
    return colour;
}

std::shared_ptr<CGColor> HUDWindow::HUDColor()
{
    std::shared_ptr<CGColor> &colour = cachedColor();
    if (colour)
        return colour;
    const float alpha = storedTransparency();
    colour = CGColor::Grey(0, alpha);
    // When the system version is below 0x1070, the companion is the panel colour object itself.
    // Otherwise it is a new grey with a raised alpha.
    if (CoreFoundation::SystemVersion() < 0x1070) {
        ControlHUDColor = colour;
    } else {
        // The companion is a little more opaque; it cannot pass full opacity.
        const double companion = std::min(double(colour->Alpha()) * 1.06, 1.0);
        // Worked example: alpha 0.8 gives 0.848; alpha 0.95 gives 1.007, which is cut to 1.0.
        ControlHUDColor = CGColor::Grey(colour->Red(), float(companion));
    }
    return colour;
}

float HUDWindow::Transparency()
{
    return HUDColor()->Alpha();
}

void HUDWindow::setTransparency(float alpha)
{
    // A non-finite argument falls back to 0.8, and anything else is clamped: -0.3 is kept as 0.0
    // and 2 as 1.0.
    const float kept = std::isfinite(alpha) ? std::clamp(alpha, 0.0f, 1.0f) : kDefaultTransparency;
    cachedColor() = CGColor::Grey(0, kept);
    // The preference receives the argument as passed. A later read through storedTransparency
    // clamps it again.
    CFNumber number{Variant(alpha)};
    CFPreferences::SetValue(std::make_shared<CFString>(kTransparencyKey), number.Handle());
}

void HUDWindow::resetHUDColor()
{
    cachedColor().reset();
    ControlHUDColor.reset();
}

bool HUDWindow::inCloseBox(int x, int y)
{
    // The strict bounds take x 6..17 and y 4..15, which is the 12 by 12 rectangle at (6, 4)
    // reported by drawnParts.
    return 5 < x && x < 18 && 3 < y && y < 16;
}

bool HUDWindow::inResizeGrip(int x, int y) const
{
    // For a window 200 wide, x 181..199 counts, so the grip is the last 19 columns and rows.
    return ResizableHUD && x > width() - 20 && y > height() - 20;
}

QList<std::pair<QString, QRect>> HUDWindow::drawnParts() const
{
    return {{QStringLiteral("close box"), QRect(6, 4, 12, 12)}};
}

void HUDWindow::Event_Open()
{
    emit Open();
}

bool HUDWindow::Event_MouseDown(int x, int y)
{
    // The default is the press point. A drag by the body subtracts it from the global mouse
    // position, which keeps the pressed pixel under the cursor.
    SharedModule::MouseDownLoc = CGPoint{float(x), float(y)};
    if (inCloseBox(x, y)) {
        SharedModule::MouseDownTag = Variant(1);
        // Paint reads the tag, so the close box is redrawn white at once.
        repaint();
    } else if (inResizeGrip(x, y)) {
        SharedModule::MouseDownTag = Variant(2);
        // For a resize, the window's screen origin replaces the press point. Size is then the
        // global mouse minus the origin: a window at (100, 50) with the mouse at (400, 300)
        // becomes 300 by 250 before clamping.
        SharedModule::MouseDownLoc = CGPoint{float(this->x()), float(this->y())};
    } else {
        SharedModule::MouseDownTag = Variant(0);
    }
    // Every press is captured, so the move and release handlers always run for it.
    return true;
}

void HUDWindow::Event_MouseDrag(QPoint globalMouse)
{
    const int tag = SharedModule::MouseDownTag.IntegerValue();
    const CGPoint from = SharedModule::MouseDownLoc;
    if (tag == 0) {
        const int left = globalMouse.x() - int(from.x);
        int top = globalMouse.y() - int(from.y);
        move(left, top);
        const QList<QScreen *> screens = QGuiApplication::screens();
        // A null pointer comes back when the index from isOnScreen lies outside the screen list.
        QScreen *screen = screens.value(ifkWindowExtensions::isOnScreen(this));
        // With no screen known, the available top equals the new top, so no correction follows.
        const int availableTop = screen ? screen->availableGeometry().top() : top;
        // Only the top edge is held inside the available area; the window may pass the other
        // edges.
        if (top < availableTop) {
            top = availableTop;
            move(left, top);
        }
    } else if (tag == 2) {
        // Each size is limited to the maximum first and then raised to the minimum, so the minimum
        // wins if the two conflict. Tags 1 and -1 do nothing during a drag.
        const int w =
            std::max(std::min(globalMouse.x() - int(from.x), maximumWidth()), minimumWidth());
        const int h =
            std::max(std::min(globalMouse.y() - int(from.y), maximumHeight()), minimumHeight());
        resize(w, h);
    }
}

void HUDWindow::Event_MouseUp(int x, int y)
{
    // The window closes only when the press began on the close box and the release is also inside
    // it.
    const bool onCloseBox = SharedModule::MouseDownTag.IntegerValue() == 1;
    bool closed = false;
    if (onCloseBox && inCloseBox(x, y))
        closed = close();
    // -1 marks that no press is in progress, so later paints draw the close box in its normal
    // grey.
    SharedModule::MouseDownTag = Variant(-1);
    // The close box is repainted out of its held state only when the window is still open.
    if (onCloseBox && !closed)
        update();
}

void HUDWindow::Event_Paint()
{
    // A frozen window also skips the Paint signal.
    if (freezeBackground)
        return;
    {
        // The inner block ends the context before the QPainter below opens on the same widget.
        const std::shared_ptr<CGContext> context = CGContext::CreateWithWindow(this);
        if (!context)
            return;
        CGContextRef c = context->Handle;
        const float w = float(width());
        const float h = float(height());
        context->SaveState();
        // Clearing first leaves the area outside the rounded outline fully transparent.
        context->ClearRect(CGRect{{0, 0}, {w, h}});
        const std::shared_ptr<CGColor> body = HUDColor();
        context->SetFillColor(body);
        const float a = body->Alpha();

        // Top-left coordinates for the outline.
        CGContextTranslateCTM(c, 0, h);
        // The flip makes y grow downward from the top, so the title bar coordinates below count
        // from the window's top edge.
        CGContextScaleCTM(c, 1, -1);
        controls::addRoundedOutline(c, w, h, 7);
        // The clip stays in force until RestoreState, so the title gradient and band also follow
        // the rounded top corners.
        CGContextClip(c);
        CGContextFillRect(c, CGRect{{0, 0}, {w, h}});

        // Title bar: a gradient over the top 9 points, then a flat band of 9 below it.
        context->DisableRectCorrection = true;
        context->DrawLinearGradient(
            CGPoint{0, 0}, CGColor::Grey(0.37f, a), CGPoint{0, 9}, CGColor::Grey(0.29f, a));
        context->SetFillColor(CGColor::Grey(0.23f, a));
        context->FillRect(CGRect{{0, 9}, {w, 9}});
        context->DisableRectCorrection = false;
        // The second flip undoes the first, so the title, close box and grip are placed in the
        // context's own orientation.
        CGContextTranslateCTM(c, 0, h);
        CGContextScaleCTM(c, 1, -1);

        context->DrawThemeText(windowTitle(), CGRect{{0, 0}, {w, 19}}, 2, -2, 1, 1, 1);

        const bool held = SharedModule::MouseDownTag.IntegerValue() == 1;
        context->SetFillColor(held ? CGColor::Grey(1, 1) : CGColor::Grey(0.76f, 1));
        context->FillOval(CGRect{{5, 3}, {13, 13}});
        context->SetStrokeColor(CGColor::Grey(0.26f, 1));
        CGContextSetLineCap(c, 1);
        context->SetLineWidth(1.5f);
        context->DrawLine(8, 6, 15, 13);
        context->DrawLine(8, 13, 15, 6);

        if (ResizableHUD) {
            context->SetStrokeColor(CGColor::Grey(0.6f, 1));
            // A zero-length line draws a single dot, the innermost mark of the grip.
            context->DrawLine(w - 5, h - 5, w - 5, h - 5);
            context->DrawLine(w - 10, h - 5, w - 5, h - 10);
            context->DrawLine(w - 14, h - 5, w - 5, h - 14);
            context->SetStrokeColor(CGColor::Grey(0.19f, 1));
            context->DrawLine(w - 6, h - 5, w - 5, h - 6);
            context->DrawLine(w - 11, h - 5, w - 5, h - 11);
            context->DrawLine(w - 15, h - 5, w - 5, h - 15);
        }
        // Restoring removes the clip and the transforms before the context is closed.
        context->RestoreState();
        context->Close();
    }
    // The subclass draws after the chrome, on a painter of its own.
    QPainter g(this);
    emit Paint(g);
}

bool HUDWindow::event(QEvent *event)
{
    // The flag is set before the handler runs, so a second Polish, or one raised inside Open, does
    // not open the window again.
    if (event->type() == QEvent::Polish && !m_opened) {
        m_opened = true;
        guarded([this] { Event_Open(); });
    }
    return QWidget::event(event);
}

void HUDWindow::mousePressEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    // If the handler does not capture the press (false is the fallback), the event is ignored and
    // passes on to the parent widget.
    m_pressCaptured = guardedOr(false, [&] { return Event_MouseDown(at.x(), at.y()); });
    if (!m_pressCaptured)
        event->ignore();
}

void HUDWindow::mouseMoveEvent(QMouseEvent *event)
{
    // Moves without a captured press, or without the left button held, are dropped.
    if (!m_pressCaptured || !(event->buttons() & Qt::LeftButton))
        return;
    const QPoint global = event->globalPosition().toPoint();
    guarded([&] { Event_MouseDrag(global); });
}

void HUDWindow::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressCaptured)
        return;
    // The capture is cleared before the handler runs, so the next press starts fresh even if
    // Event_MouseUp fails.
    m_pressCaptured = false;
    const QPoint at = event->position().toPoint();
    guarded([&] { Event_MouseUp(at.x(), at.y()); });
}

void HUDWindow::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    guarded([this] { Event_Paint(); });
}
