/*
 * Implements a Window-menu entry that points at one window through its Tag. EnableMenu refreshes
 * the title and check mark from that window. Action brings it to the front. setWindow also watches
 * the window's destroyed() signal, so Action can tell a destroyed window from a Tag that was never
 * set.
 */
#include "windowmenuitem.h"

#include "app/appkit2011.h"
#include "app/application.h"

#include "framework/exceptions.h"
#include "framework/localized.h"

#include <QWidget>

WindowMenuItem::WindowMenuItem()
    : MenuItem(QString())
{}

void WindowMenuItem::EnableMenu()
{
    try {
        QWidget *front = shell::application().GetFirstDocWindow();
        // An entry without a window is only enabled; its text and check mark stay as they are.
        if (!Tag()) {
            setEnabled(true);
            return;
        }
        auto *window = qobject_cast<QWidget *>(Tag());
        // A Tag that is not a top-level widget leaves the entry unchanged rather than disabled.
        if (!window || !window->isWindow())
            return;
        setEnabled(true);
        // A title such as "A & B" becomes "A && B", so it shows a literal ampersand instead of a
        // mnemonic.
        setText(window->windowTitle().replace(QLatin1Char('&'), QLatin1String("&&")));
        setChecked(window == front);
    } catch (...) {
        // A refresh that fails leaves the entry as it was.
    }
}

void WindowMenuItem::setWindow(QWidget *window)
{
    setTag(window);
    // Cleared so that the destruction of an earlier window does not mark the new one as gone.
    m_windowGone = false;
    if (window) {
        // A widget emits destroyed() before its guarded pointers are cleared, a plain object
        // after: the Tag is this window or already nil.
        connect(window, &QObject::destroyed, this, [this, window] {
            if (!Tag() || Tag() == window)
                m_windowGone = true;
        });
    }
}

bool WindowMenuItem::Action()
{
    if (!Tag() && m_windowGone)
        return false;
    if (!Tag())
        throw NilObjectException(QStringLiteral("Window menu entry without a window"));
    auto *window = qobject_cast<QWidget *>(Tag());
    if (!window || !window->isWindow())
        throw TypeMismatchException(QStringLiteral("Window menu entry whose tag is not a window"));
    // Shown first so that a hidden window is visible before it is raised and given focus.
    window->show();
    window->raise();
    window->activateWindow();
    return false;
}

#define GLARVIN_WINDOWMENUITEM_TEXT(name, english)                                                 \
    GLARVIN_LOCALIZED_TEXT(WindowMenuItem, "WindowMenuItem", name, english)

GLARVIN_WINDOWMENUITEM_TEXT(kWindow, QStringLiteral("Window"))

#undef GLARVIN_WINDOWMENUITEM_TEXT
