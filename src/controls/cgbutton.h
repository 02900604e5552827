#pragma once

#include "controls/cgrecthelper.h"

#include <QString>

#include <cstdint>
#include <memory>

class CFString;
class CGContext;
class CGImage;

// A push button painted through the drawing context. It follows the mouse in MouseStatus (0
// normal, 1 under the mouse, 2 pressed) and emits Action when a press ends inside it, when the
// space key reaches it and when Push is called. Each paint first emits CGPaint, in which a handler
// (or a subclass through Event_CGPaint) draws the body and may change how the caption is drawn;
// then the button draws its optional icon and its caption with theme text.
//
// A press keeps the mouse until its release; a point is inside when 0 < x < width and
// 0 < y < height, all strict. Every change of MouseStatus repaints.
class CGButton : public CGRectHelper
{
    Q_OBJECT
public:
    explicit CGButton(QWidget *parent = nullptr);
    ~CGButton() override;

    // The caption; "" until one is set. Setting it repaints.
    QString Caption() const;
    void setCaption(const QString &caption);

    // The theme font id of the caption (0 the system font).
    int32_t TextSize = 0;
    // Optional picture, drawn at its pixel size in points; nil for none.
    std::shared_ptr<CGImage> Icon;
    // 0: the icon stands above the caption; any other value: both are centred over the button.
    int32_t iconLocation = 0;

    // Presses the button from code, exactly as the space key does.
    virtual void Push();
    // The theme draw state: 0 when disabled or the window is inactive, else 2 while pressed,
    // else 1.
    virtual int32_t HIState() const;

    int32_t mouseStatus() const { return MouseStatus; }

signals:
    // The paint's context (y-up window coordinates, rectangle correction off) and the caption's
    // horizontal flush, text box options, theme text colour and theme font id, which a handler may
    // change. Connect directly: the caption is drawn with the values as the handlers leave them.
    void CGPaint(const std::shared_ptr<CGContext> &context, int32_t &textFlush,
                 int32_t &textOptions, int32_t &textColor, int32_t &fontID);
    void Action();

protected:
    virtual bool Event_MouseDown(int x, int y);
    virtual void Event_MouseDrag(int x, int y);
    virtual void Event_MouseEnter();
    virtual void Event_MouseExit();
    virtual void Event_MouseUp(int x, int y);
    virtual bool Event_KeyDown(const QString &key);
    virtual void Event_Paint(QPainter &painter);
    // The handlers of the button's own two events; by default they emit the signals.
    virtual void Event_CGPaint(const std::shared_ptr<CGContext> &context, int32_t &textFlush,
                               int32_t &textOptions, int32_t &textColor, int32_t &fontID);
    virtual void Event_Action();

    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

    int32_t MouseStatus = 0;

private:
    bool inside(int x, int y) const;
    void setMouseStatus(int32_t status);

    std::shared_ptr<CFString> mCaption;
    bool m_pressCaptured = false;
};
