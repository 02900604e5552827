// Menu enabling, the standard menu handlers and the Window menu of AppKit2011.
#include "appkit2011.h"

#include "app/aboutdialog.h"
#include "app/process.h"
#include "app/services.h"
#include "app/windowlist.h"
#include "app/windowmenuitem.h"

#include "framework/nilcheck.h"

#include <QApplication>
#include <QMainWindow>
#include <QProcess>
#include <QStandardPaths>
#include <QToolBar>
#include <QWidget>

namespace {

// The window's toolbar: the first toolbar directly inside it.
QToolBar *toolbarOf(QWidget *window)
{
    // A null window gives no toolbar, so callers can pass GetFirstDocWindow() straight in.
    if (!window)
        return nullptr;
    // Only direct children count: a toolbar nested inside another child widget is not found.
    const auto bars = window->findChildren<QToolBar *>(QString(), Qt::FindDirectChildrenOnly);
    return bars.isEmpty() ? nullptr : bars.first();
}

// Walks the menu depth first. Only leaf items are set back to their AutoEnable flag, but every
// item, menus included, gets its EnableMenu event before its own children are visited.
void resetToAutomatic(MenuItem &item)
{
    for (int i = 0; i < item.Count(); ++i) {
        MenuItem &child = *item.Item(i);
        if (child.Count() == 0)
            child.setEnabled(child.AutoEnable());
        child.EnableMenu();
        resetToAutomatic(child);
    }
}

} // namespace

// The order lets later steps override earlier ones: first the automatic reset, then the
// application's enabling, and last the active window's items. Without a menu bar nothing happens.
void AppKit2011::enableMenus()
{
    if (!m_menuBar)
        return;
    resetToAutomatic(*m_menuBar);
    handleEnableMenuItems();
    windowlist::enableActiveWindowItems();
}

QWidget *AppKit2011::GetFirstDocWindow() const
{
    for (QWidget *w : windowlist::windows()) {
        if (windowlist::frameType(w) == windowlist::kDocumentFrame)
            return w;
    }
    return nullptr;
}

void AppKit2011::handleEnableMenuItems()
{
    // The front window is the first document-frame window in windowlist order, which need not be
    // the window holding focus.
    QWidget *front = GetFirstDocWindow();
    if (windowMenu) {
        for (int i = 0; i < windowMenu->Count(); ++i) {
            MenuItem &entry = *windowMenu->Item(i);
            auto *tag = qobject_cast<QWidget *>(entry.Tag());
            // Only the entry tagged with that top-level window is checked. Entries for other
            // windows, for non-window widgets or with no tag are unchecked.
            entry.setChecked(tag && tag->isWindow() && tag == front);
        }
    }
    if (front) {
        // When the front window has no toolbar, these items keep the state the automatic reset
        // gave them.
        if (QToolBar *toolbar = toolbarOf(front)) {
            const bool visible = !toolbar->isHidden();
            if (ViewHideShowToolbar) {
                ViewHideShowToolbar->setText(visible ? kHideToolbar() : kViewShowToolbar());
                ViewHideShowToolbar->setEnabled(true);
            }
            if (ViewCustomizeToolbarMenuItem)
                ViewCustomizeToolbarMenuItem->setEnabled(true);
        }
        // The first two Window menu entries follow the front window's minimize and maximize hints.
        // With fewer than two entries they are left alone.
        if (windowMenu && windowMenu->Count() >= 2) {
            const Qt::WindowFlags flags = front->windowFlags();
            windowMenu->Item(0)->setEnabled(flags.testFlag(Qt::WindowMinimizeButtonHint));
            windowMenu->Item(1)->setEnabled(flags.testFlag(Qt::WindowMaximizeButtonHint));
        }
    }
    // Raised last, so the application class can override any state set above.
    EnableMenuItems();
}

void AppKit2011::AddToWindowMenu(QWidget *window)
{
    // An entry is appended even for a null window; only a real window gets the destroy hook.
    auto entry = std::make_shared<WindowMenuItem>();
    entry->setWindow(window);
    checked(windowMenu).Append(entry);
    if (!window)
        return;
    // A window destroyed without RemoveFromMenu takes its entry with it.
    const std::weak_ptr<MenuItem> weakEntry = entry;
    // The weak pointer keeps the lambda from holding the entry alive. Using the entry as the
    // context object drops the connection when the entry itself is destroyed.
    connect(window, &QObject::destroyed, entry.get(), [this, weakEntry] {
        const MenuItem::Ptr gone = weakEntry.lock();
        if (!gone || !windowMenu)
            return;
        // Counting down keeps the indexes still to be visited valid after a Remove.
        for (int i = windowMenu->Count() - 1; i >= 0; --i) {
            if (windowMenu->Item(i) == gone)
                windowMenu->Remove(i);
        }
    });
}

void AppKit2011::RemoveFromMenu(QWidget *window)
{
    MenuItem &menu = checked(windowMenu);
    for (int i = menu.Count() - 1; i >= 0; --i) {
        const MenuItem::Ptr entry = menu.Item(i);
        // The Tag() test means a null argument never matches entries that have no tag. The tag is
        // cleared before the entry is removed.
        if (entry->Tag() && entry->Tag() == window) {
            entry->setTag(nullptr);
            menu.Remove(i);
        }
    }
}

void AppKit2011::AddPreferencesMenuItem()
{
    // Appends to the bar's last menu, which is Help in AppKitMenuBar: first the Preferences item,
    // then a separator of ApplicationMenu kind.
    MenuItem &bar = checked(m_menuBar);
    bar.Item(bar.Count() - 1)
        ->Append(MenuItem::make(QStringLiteral("HelpPreferences"),
                                QStringLiteral("Preferences..."),
                                true,
                                QStringLiteral("Command-,"),
                                MenuItem::Kind::Preferences));
    bar.Item(bar.Count() - 1)
        ->Append(MenuItem::make(
            QString(), QStringLiteral("-"), true, QString(), MenuItem::Kind::ApplicationMenu));
}

void AppKit2011::AddCheckForUpdate()
{
    MenuItem &bar = checked(m_menuBar);
    bar.Item(bar.Count() - 1)
        ->Append(MenuItem::make(QStringLiteral("SoftwareUpdate"),
                                kApplicationCheckForUpdate(),
                                true,
                                QString(),
                                MenuItem::Kind::ApplicationMenu));
}

// ---------------------------------------------------------------------------------------------
// Standard handlers

bool AppKit2011::_EditSpecialCharacters_Action()
{
    // Tries each character map program in turn; the first one found on the path that also starts
    // is used.
    for (const char *program : {"gnome-characters", "kcharselect", "gucharmap"}) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(program));
        if (!path.isEmpty() && QProcess::startDetached(path, {}))
            return true;
    }
    // Even when no program starts, the choice counts as handled, so it never falls through to
    // another handler.
    MsgBox(QStringLiteral(
        "No character map program is installed. You can type any character by pressing "
        "Ctrl+Shift+U followed by its hexadecimal code."));
    return true;
}

bool AppKit2011::_HelpAboutApplication_Action()
{
    AboutDialog::showFor(*this);
    return true;
}

bool AppKit2011::_WindowBringAllToFront_Action()
{
    checked(Process::CurrentProcess()).SetFrontMost();
    return true;
}

bool AppKit2011::_WindowMinimize_Action()
{
    // Acts on the first document window, not on the window holding focus.
    if (QWidget *w = GetFirstDocWindow())
        w->showMinimized();
    return true;
}

bool AppKit2011::_WindowZoom_Action()
{
    if (QWidget *w = GetFirstDocWindow()) {
        if (w->isMaximized())
            w->showNormal();
        else
            w->showMaximized();
    }
    return true;
}

bool AppKit2011::_OtherProducts_Action()
{
    const QUrl site(siteUrl());
    shell::openUrl(site, site.host());
    return true;
}

bool AppKit2011::_HelpSendFeedback_Action()
{
    shell::services().StreamlinedErrorReporter().SendFeedback(QString());
    return true;
}

bool AppKit2011::_ViewShowToolbar_Action()
{
    if (QToolBar *toolbar = toolbarOf(GetFirstDocWindow()))
        toolbar->setVisible(toolbar->isHidden());
    return true;
}

bool AppKit2011::_ViewCustomizeToolbar_Action()
{
    // The window holding the focus answers by opening its toolbar customisation.
    QWidget *window = QApplication::activeWindow();
    if (!window)
        window = GetFirstDocWindow();
    // invokeMethod answers false when the window has no invokable customizeToolbar. In that case
    // the window's toolbar is asked instead, and that result is not checked.
    if (window && !QMetaObject::invokeMethod(window, "customizeToolbar")) {
        if (QToolBar *toolbar = toolbarOf(window))
            QMetaObject::invokeMethod(toolbar, "customizeToolbar");
    }
    return true;
}

bool AppKit2011::_HelpApplicationHelp_Action()
{
    // Unlike the other handlers, this one lets the help book's result decide whether the choice
    // counts as handled.
    return shell::showHelpBook();
}
