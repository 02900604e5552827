#pragma once

#include "imaging/cggeometry.h"

#include <QWidget>

#include <cstdint>
#include <memory>

class CGColor;

// The base of pop-over windows: a frameless, see-through window painted as a dark translucent
// panel with corners of radius 7 and a triangular pointer on its top edge whose tip aims at what
// opened it. A subclass adds its controls in its handler of Open; the opener places and shows it
// with ShowAt. Escape closes it; it stays open when another window comes to the front.
//
// The window settings, WindowColor and isOpen are in place once the window is made; Open is
// emitted once, when the window is first polished (ShowAt makes sure it has been).
class PopoutWindow : public QWidget
{
    Q_OBJECT
public:
    explicit PopoutWindow(QWidget *parent = nullptr);
    ~PopoutWindow() override;

    // The panel's fill colour: black at alpha 0.65 from the opening on.
    std::shared_ptr<CGColor> WindowColor;
    // The pointer tip's x, in points from the window's left edge; 0 before ShowAt.
    int32_t PointCenterX = 0;

    // True from the opening of a pop-over until a pop-over closes; one flag for every pop-over.
    static bool isOpen;

    // Places and sizes the window (rectangle in global screen coordinates, top-left origin; the
    // values are rounded to whole points), puts the pointer's tip at pointX and fades the window
    // in.
    virtual void ShowAt(const CGRect &rect, int32_t pointX);

signals:
    void Open();

protected:
    virtual bool Event_KeyDown(const QString &key);
    virtual void Event_Paint();
    virtual void Event_Open();
    virtual void Event_Close();
    virtual void Event_Deactivate();

    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void ensureOpened();

    bool m_opened = false;
};
