#pragma once

#include "app/geometrydump.h"

#include <QWidget>

#include <cstdint>
#include <memory>

class CGColor;
class QPainter;

// The base of the dark translucent floating panels. The window has no system frame: it paints its
// own chrome through the drawing context (a black translucent body with corners of radius 7, an
// 18-point title bar with the title centred in white, a round close box at the top left and, with
// ResizableHUD, a resize grip at the bottom right). A press outside its controls drags the window,
// the close box closes it, the grip resizes it within the minimum and maximum size.
//
// Where no compositor blends windows, the transparent parts show black and the panel reads as an
// opaque dark panel; nothing else changes.
//
// Opening (the window flags, then Open) runs once, when the window is first polished, before it is
// first shown. GUI thread only.
class HUDWindow : public QWidget, public DrawnParts
{
    Q_OBJECT
public:
    explicit HUDWindow(QWidget *parent = nullptr);

    // The resize grip is drawn and can be dragged.
    bool ResizableHUD = false;
    // The window paints nothing of its own and emits no Paint.
    bool freezeBackground = false;

    // The shared panel colour: black at the alpha of the preference "HUDTransparency" (0.8 when
    // absent, not a number, or not a finite one; kept within 0..1). Built on first use and cached:
    // every read returns the same object.
    static std::shared_ptr<CGColor> HUDColor();
    // A companion colour for controls on a panel, set when HUDColor is first built: the panel
    // colour's level at its alpha x 1.06 (at most 1).
    static std::shared_ptr<CGColor> ControlHUDColor;
    // The panel colour's alpha. Writing replaces the panel colour (ControlHUDColor stays) and
    // stores the preference without synchronising the store.
    static float Transparency();
    static void setTransparency(float alpha);
    // Forgets the cached colours, so the next read builds them again from the preference (tests).
    static void resetHUDColor();

    // The regions a press acts on, in window coordinates.
    static bool inCloseBox(int x, int y);
    bool inResizeGrip(int x, int y) const;
    // The "close box": the pixels inCloseBox takes.
    QList<std::pair<QString, QRect>> drawnParts() const override;

signals:
    void Open();
    // Emitted at the end of each paint of the chrome, with a painter on the window.
    void Paint(QPainter &g);

protected:
    virtual void Event_Open();
    virtual bool Event_MouseDown(int x, int y);
    virtual void Event_MouseDrag(QPoint globalMouse);
    virtual void Event_MouseUp(int x, int y);
    virtual void Event_Paint();

    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    static std::shared_ptr<CGColor> &cachedColor();

    bool m_opened = false;
    bool m_pressCaptured = false;
};
