/*
 * Supplies small working versions of the shell's main window, welcome window, error reporter and
 * Perchmover, collected into one shell::Services value. Each window is built on request by its
 * accessor and kept in a static QPointer of its own class. FollowsWindowMenu enters it into the
 * application's Window menu on first show; on an accepted close it takes the window out and clears
 * that pointer, so the next request builds a new one. Most actions only log through
 * shell::systemLog.
 */
#include "placeholders.h"

#include "app/app.h"
#include "app/application.h"
#include "app/menubarview.h"
#include "app/myopendialog.h"
#include "app/windowlist.h"

#include "framework/exceptions.h"
#include "framework/guard.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

namespace placeholders {

namespace {

// Enters the window into the Window menu while it is shown.
void followWindowMenu(QWidget *window, bool shown)
{
    // With no application or no Window menu there is nothing to update, so the windows also work
    // when no application is set up.
    AppKit2011 *app = shell::applicationOrNull();
    if (!app || !app->windowMenu)
        return;
    // The entry is taken out before it is added, so a repeated call does not list the window
    // twice; with shown false only the removal happens.
    app->RemoveFromMenu(window);
    if (shown)
        app->AddToWindowMenu(window);
}

// A window that enters the Window menu when it is first shown and leaves it (and its "open" slot)
// when it closes.
template<typename Base, typename Self> class FollowsWindowMenu : public Base
{
protected:
    void showEvent(QShowEvent *event) override
    {
        Base::showEvent(event);
        // Only the first show enters the menu; later shows leave the entry as it is.
        if (!m_entered) {
            m_entered = true;
            guarded([this] { followWindowMenu(this, true); });
        }
    }

    void closeEvent(QCloseEvent *event) override
    {
        Base::closeEvent(event);
        // The base may ignore the event, so only an accepted close leaves the menu and clears the
        // open pointer. The services then build a fresh window on the next request, even before
        // the delete that WA_DeleteOnClose schedules has run.
        if (event->isAccepted()) {
            guarded([this] { followWindowMenu(this, false); });
            if (Self::s_open == this)
                Self::s_open = nullptr;
        }
    }

private:
    bool m_entered = false;
};

// An engine whose only work, deleting all images, is logged.
class Engine : public FusionEngineServices
{
public:
    void DeleteAllImages() override { shell::systemLog(QStringLiteral("DeleteAllImages")); }
};

class MainWindow : public FollowsWindowMenu<QMainWindow, MainWindow>, public MainWindowServices
{
public:
    // The one open main window; as a QPointer it also turns null once the window is deleted.
    static inline QPointer<MainWindow> s_open;

    MainWindow()
    {
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowTitle(QStringLiteral("Untitled HDR"));
        resize(900, 600);
        windowlist::setFrameType(this, windowlist::kDocumentFrame);
        if (AppKit2011 *app = shell::applicationOrNull(); app && app->MenuBar())
            setMenuBar(new MenuBarView(app->MenuBar(), this));
        auto *toolbar = addToolBar(QStringLiteral("Toolbar"));
        toolbar->setMovable(false);
        toolbar->addAction(
            QStringLiteral("Add Photos..."), this, [this] { guarded([this] { choosePhotos(); }); });
        auto *central = new QWidget;
        auto *layout = new QHBoxLayout(central);
        m_list = new QListWidget;
        m_list->setMaximumWidth(260);
        m_canvas = new QLabel(QStringLiteral("Drop photos here"));
        m_canvas->setAlignment(Qt::AlignCenter);
        m_canvas->setMinimumSize(400, 300);
        layout->addWidget(m_list);
        layout->addWidget(m_canvas, 1);
        setCentralWidget(central);
        statusBar()->showMessage(QStringLiteral("No photos"));
        // FileOpen runs the same photo chooser as the toolbar button and reports the command as
        // handled; FileClose reports whether the close was accepted.
        windowlist::addMenuHandler(this, QStringLiteral("FileOpen"), [this] {
            choosePhotos();
            return true;
        });
        windowlist::addMenuHandler(this, QStringLiteral("FileClose"), [this] { return close(); });
        // When the menu's items are brought up to date, FileClose is turned on if the menu bar has
        // it.
        windowlist::setEnableMenuItems(this, [] {
            if (AppKit2011 *app = shell::applicationOrNull()) {
                if (auto close = app->MenuBar()->FindItem(QStringLiteral("FileClose")))
                    close->setEnabled(true);
            }
        });
    }

    QWidget *window() override { return this; }

    // Shows and raises the window, appends each name and shows the list's new total. With two
    // photos listed and files a, b, c added, the status reads "5 photos" and the log says
    // "AddPhotos 3 (update preview no): a, b, c".
    void AddPhotos(const shell::FileItemList &files, bool updatePreview) override
    {
        show();
        raise();
        QStringList names;
        for (const shell::FileItem &file : files) {
            names << shell::fileName(file);
            m_list->addItem(shell::fileName(file));
        }
        statusBar()->showMessage(QStringLiteral("%1 photos").arg(m_list->count()));
        shell::systemLog(QStringLiteral("AddPhotos %1 (update preview %2): %3")
                             .arg(files.size())
                             .arg(updatePreview ? QStringLiteral("yes") : QStringLiteral("no"),
                                  names.join(QStringLiteral(", "))));
    }

    std::shared_ptr<MyOpenDialog> AttachedOpenDialog() const override { return m_dialog; }
    void setAttachedOpenDialog(std::shared_ptr<MyOpenDialog> dialog) override
    {
        m_dialog = std::move(dialog);
    }
    QAbstractItemView *Listbox1() override { return m_list; }
    FusionEngineServices &myEngine() override { return m_engine; }
    QWidget *Canvas1() override { return m_canvas; }

private:
    // A new dialog each time, stored before Display so AttachedOpenDialog already gives it;
    // m_dialog keeps it alive after this returns.
    void choosePhotos()
    {
        auto dialog = std::make_shared<MyOpenDialog>();
        m_dialog = dialog;
        dialog->Display(this);
    }

    QListWidget *m_list = nullptr;
    QLabel *m_canvas = nullptr;
    Engine m_engine;
    std::shared_ptr<MyOpenDialog> m_dialog;
};

// A welcome window with one button that starts a new document and one that opens the tutorial help
// page.
class WelcomeWindow : public FollowsWindowMenu<QWidget, WelcomeWindow>, public WelcomeWindowServices
{
public:
    static inline QPointer<WelcomeWindow> s_open;

    WelcomeWindow()
    {
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowTitle(QStringLiteral("Welcome to Glarvin"));
        windowlist::setFrameType(this, windowlist::kDocumentFrame);
        auto *layout = new QVBoxLayout(this);
        if (AppKit2011 *app = shell::applicationOrNull(); app && app->MenuBar())
            layout->setMenuBar(new MenuBarView(app->MenuBar(), this));
        auto *title =
            new QLabel(QStringLiteral("<h2>Welcome to Glarvin</h2>"
                                      "<p>Make an HDR photo from your bracketed shots.</p>"));
        title->setAlignment(Qt::AlignCenter);
        layout->addWidget(title);
        auto *create = new QPushButton(QStringLiteral("Create a New HDR"));
        auto *tutorial = new QPushButton(QStringLiteral("Getting Started Tutorial"));
        layout->addWidget(create);
        layout->addWidget(tutorial);
        // Asks the application for a new document first, then closes and so deletes this window.
        connect(create, &QPushButton::clicked, this, [this] {
            guarded([this] {
                App()._FileNew_Action();
                close();
            });
        });
        connect(tutorial, &QPushButton::clicked, this, [this] {
            guarded([this] { ModeAction(QStringLiteral("Getting Started Tutorial")); });
        });
        windowlist::addMenuHandler(this, QStringLiteral("FileClose"), [this] { return close(); });
        windowlist::setEnableMenuItems(this, [] {
            if (AppKit2011 *app = shell::applicationOrNull()) {
                if (auto close = app->MenuBar()->FindItem(QStringLiteral("FileClose")))
                    close->setEnabled(true);
            }
        });
        resize(420, 260);
    }

    QWidget *window() override { return this; }

    // Every action is logged; only the tutorial action opens a help page, and the window is
    // repainted either way.
    void ModeAction(const QString &action) override
    {
        shell::systemLog(QStringLiteral("ModeAction %1").arg(action));
        if (action == QLatin1String("Getting Started Tutorial"))
            shell::showHelpPage(QStringLiteral("GettingStarted.html"));
        update();
    }
};

// A reporter that logs each call. An unhandled error is also shown as one caution dialog with an
// Ignore button, with the error's message as its explanation.
class Reporter : public ErrorReporterServices
{
public:
    void init(const QString &name) override
    {
        shell::systemLog(QStringLiteral("Error reporter for %1").arg(name));
    }
    void CrashDetectorInstall() override
    {
        shell::systemLog(QStringLiteral("CrashDetectorInstall"));
    }
    void CrashDetectorRemove() override { shell::systemLog(QStringLiteral("CrashDetectorRemove")); }
    void HandleError(const RuntimeException &error) override
    {
        shell::systemLog(QStringLiteral("Unhandled %1: %2").arg(error.Type(), error.Message()));
        MessageDialog dialog;
        dialog.icon = MessageDialog::Icon::Caution;
        dialog.message = QStringLiteral("Glarvin Encountered an error");
        dialog.explanation = error.Message();
        dialog.actionCaption = QStringLiteral("Ignore");
        ShowMessageDialog(dialog);
    }
    void SendFeedback(const QString &text) override
    {
        shell::systemLog(QStringLiteral("SendFeedback %1").arg(text));
    }
};

// A Perchmover whose check answers false and whose close does nothing.
class Perchmover : public PerchmoverServices
{
public:
    bool Check() override { return false; }
    void Close() override {}
};

} // namespace

shell::Services services()
{
    shell::Services s;
    s.mainWindowIsOpen = [] {
        return !MainWindow::s_open.isNull();
    };
    // Builds the main window on first request, or again after the last one closed, and returns
    // that same window until then; s.WelcomeWindow works the same way.
    s.MainWindow = []() -> MainWindowServices & {
        if (!MainWindow::s_open)
            MainWindow::s_open = new MainWindow;
        return *MainWindow::s_open;
    };
    s.welcomeWindowIsOpen = [] {
        return !WelcomeWindow::s_open.isNull();
    };
    s.WelcomeWindow = []() -> WelcomeWindowServices & {
        if (!WelcomeWindow::s_open)
            WelcomeWindow::s_open = new WelcomeWindow;
        return *WelcomeWindow::s_open;
    };
    // One reporter for the whole process, built on the first call.
    s.StreamlinedErrorReporter = []() -> ErrorReporterServices & {
        static Reporter s_reporter;
        return s_reporter;
    };
    // A fresh Perchmover for each call, owned by the caller.
    s.newPerchmover = [] {
        return std::make_unique<Perchmover>();
    };
    return s;
}

} // namespace placeholders
