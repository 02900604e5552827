/*
 * Builds the pointer-shaped pop-over and routes its Qt events to overridable Event_ handlers. The
 * constructor sets the flags, fill colour and the shared isOpen flag. Open runs once through
 * ensureOpened, either at the first polish or from ShowAt, whichever comes first. Closing clears
 * isOpen only when the close is accepted.
 */
#include "controls/popoutwindow.h"

#include "kit/ifkwindowextensions.h"
#include "imaging/cgcolor.h"
#include "imaging/cgcontext.h"

#include "framework/guard.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPainter>

#include <cmath>

// One static flag shared by every pop-over: any construction sets it and any accepted close clears
// it.
bool PopoutWindow::isOpen = false;

PopoutWindow::PopoutWindow(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint)
{
    setAttribute(Qt::WA_TranslucentBackground, true);
    setAutoFillBackground(false);
    // The window's own opening steps happen at once, so isOpen holds from the creation on; the
    // subclass's Open follows when the window is first polished.
    WindowColor = CGColor::Grey(0, 0.65f);
    isOpen = true;
}

PopoutWindow::~PopoutWindow() = default;

void PopoutWindow::ensureOpened()
{
    // The guard flag makes Open run once, whether the first call comes from ShowAt or from the
    // first polish.
    if (m_opened)
        return;
    m_opened = true;
    guarded([this] { Event_Open(); });
}

void PopoutWindow::ShowAt(const CGRect &rect, int32_t pointX)
{
    ensureOpened();
    const auto whole = [](float v) {
        // Rounding is half away from zero: 10.5 becomes 11 and -10.5 becomes -11.
        return int(std::lround(double(v)));
    };
    resize(whole(rect.size.width), whole(rect.size.height));
    move(whole(rect.origin.x), whole(rect.origin.y));
    PointCenterX = pointX;
    // The fade is requested before show(); show() and update() then make sure the window is
    // visible and freshly painted.
    ifkWindowExtensions::Animate(
        this, ifkWindowExtensions::kFade, ifkWindowExtensions::kShow, 0, 0, 0, 0);
    show();
    update();
}

bool PopoutWindow::Event_KeyDown(const QString &key)
{
    // Only Escape is acted on here. The result is false for every key, so keyPressEvent treats
    // nothing as consumed.
    if (key == QString(QChar(27)))
        close();
    return false;
}

void PopoutWindow::Event_Paint()
{
    QPainter g(this);
    const std::shared_ptr<CGContext> context = CGContext::CreateWithGraphics(&g, true);
    if (!context)
        return;
    CGContextRef c = context->Handle;
    const float W = float(width());
    const float H = float(height());
    const float P = float(PointCenterX);
    context->ClearRect(CGRect{{0, 0}, {W, H}});
    context->SetFillColor(WindowColor);
    context->SetShadow(0, 0, 0);
    context->SaveState();
    // After the flip, y counts down from the top. The pointer tip sits at (P, 0), its base runs
    // from P-18 to P+18 at y 18, and the body fills y 18..H with radius-7 quadratic corners. With
    // P 100, the base spans x 82..118.
    CGContextTranslateCTM(c, 0, H);
    CGContextScaleCTM(c, 1, -1);
    CGContextBeginPath(c);
    CGContextMoveToPoint(c, 0, 25);
    CGContextAddLineToPoint(c, 0, H - 7);
    CGContextAddQuadCurveToPoint(c, 0, H, 7, H);
    CGContextAddLineToPoint(c, W - 7, H);
    CGContextAddQuadCurveToPoint(c, W, H, W, H - 7);
    CGContextAddLineToPoint(c, W, 25);
    CGContextAddQuadCurveToPoint(c, W, 18, W - 7, 18);
    CGContextAddLineToPoint(c, P + 18, 18);
    CGContextAddLineToPoint(c, P, 0);
    CGContextAddLineToPoint(c, P - 18, 18);
    CGContextAddLineToPoint(c, 7, 18);
    CGContextAddQuadCurveToPoint(c, 0, 18, 0, 25);
    CGContextClosePath(c);
    // Everything outside the outline is clipped, so the full-rectangle fill paints only the panel
    // shape.
    CGContextClip(c);
    CGContextFillRect(c, CGRect{{0, 0}, {W, H}});
    CGContextTranslateCTM(c, 0, H);
    CGContextScaleCTM(c, 1, -1);
    context->RestoreState();
    context->Close();
}

void PopoutWindow::Event_Open()
{
    emit Open();
}

void PopoutWindow::Event_Close()
{
    isOpen = false;
}

void PopoutWindow::Event_Deactivate() {}

bool PopoutWindow::event(QEvent *event)
{
    if (event->type() == QEvent::Polish)
        ensureOpened();
    return QWidget::event(event);
}

void PopoutWindow::keyPressEvent(QKeyEvent *event)
{
    const QString key = event->key() == Qt::Key_Escape ? QString(QChar(27)) : event->text();
    guarded([&] { Event_KeyDown(key); });
    // Never reported as handled, Escape included.
    event->ignore();
}

void PopoutWindow::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    guarded([this] { Event_Paint(); });
}

void PopoutWindow::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    // A refused close leaves isOpen untouched.
    if (event->isAccepted())
        guarded([this] { Event_Close(); });
}

void PopoutWindow::changeEvent(QEvent *event)
{
    // The hook runs only on losing activation; by default it does nothing, so the pop-over stays
    // open.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        guarded([this] { Event_Deactivate(); });
    QWidget::changeEvent(event);
}
