#pragma once

#include "controls/cgrecthelper.h"

#include "app/geometrydump.h"

#include <QComboBox>
#include <QLabel>
#include <QTimer>
#include <QWidget>

class WelcomeWindow;

// The welcome window's own controls. Each only forwards its events to the window's handler of
// the same name; the behaviour lives in WelcomeWindow.
namespace welcome {

// The content area: its paint is the window's Paint (white above the bottom bar, the divider).
class WelcomeContent : public QWidget
{
    Q_OBJECT
public:
    WelcomeContent(WelcomeWindow *owner, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    WelcomeWindow *m_owner;
};

// The action list, a plain canvas control whose mouse, key and paint events go to the window.
// A press that the window does not take is not followed by a drag or a release.
class ActionListCanvas : public CGRectHelper, public DrawnParts
{
    Q_OBJECT
public:
    ActionListCanvas(WelcomeWindow *owner, QWidget *parent);
    // Each row under its caption.
    QList<std::pair<QString, QRect>> drawnParts() const override;

protected:
    void Event_Open() override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    WelcomeWindow *m_owner;
    bool m_pressTaken = false;
};

// The large application icon.
class AppIconCanvas : public QWidget
{
    Q_OBJECT
public:
    AppIconCanvas(WelcomeWindow *owner, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    WelcomeWindow *m_owner;
};

// A spinning wheel of twelve spokes that turns while it is visible.
class ProgressWheel : public QWidget
{
    Q_OBJECT
public:
    explicit ProgressWheel(QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer m_timer;
    int m_step = 0;
};

// The social box: while the like box loads it shows only the progress wheel; once loaded, a native
// invitation whose click asks the window where to go (socialMedia_CancelLoad).
class SocialBox : public QWidget
{
    Q_OBJECT
public:
    SocialBox(WelcomeWindow *owner, QWidget *parent);

    // Shows the invitation (after the like box has loaded).
    void showLoaded();
    bool loaded() const { return m_loaded; }
    // Follows the box's link as a click would.
    void click();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    WelcomeWindow *m_owner;
    bool m_loaded = false;
};

// The "Write a Review" pop-up: it keeps its one item; pressing it (mouse or keyboard) runs the
// window's review menu instead of its own list.
class ReviewPopup : public QComboBox
{
    Q_OBJECT
public:
    ReviewPopup(WelcomeWindow *owner, QWidget *parent);
    void showPopup() override;

private:
    WelcomeWindow *m_owner;
};

// The tweet button: a canvas showing the picture `twitter`.
class TwitterCanvas : public QWidget
{
    Q_OBJECT
public:
    TwitterCanvas(WelcomeWindow *owner, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    WelcomeWindow *m_owner;
    bool m_pressTaken = false;
};

} // namespace welcome
