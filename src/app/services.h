#pragma once

// What the application shell needs from the windows and components above it: the main document
// window, the welcome window, the error reporter, the self-install component and the fusion engine.
// Each is an interface; the component that implements it installs its provider at start-up
// (shell::setServices), and the shell reaches it only through these.

#include "app/shellbridge.h"

#include <QString>

#include <functional>
#include <memory>

class QAbstractItemView;
class QWidget;
class RuntimeException;
class MyOpenDialog;

// The fusion engine of the main window.
class FusionEngineServices
{
public:
    virtual ~FusionEngineServices() = default;
    // Removes every image, last to first, and clears the cached preview stages and tone mask.
    virtual void DeleteAllImages() = 0;
};

// The main document window.
class MainWindowServices
{
public:
    virtual ~MainWindowServices() = default;
    virtual QWidget *window() = 0;
    // Shows the window and adds each file (a folder contributes its items) as a photo; unreadable
    // files are collected, not raised; updates the preview at the end when updatePreview is set.
    virtual void AddPhotos(const shell::FileItemList &files, bool updatePreview) = 0;
    // The choose-photos dialog while it is shown.
    virtual std::shared_ptr<MyOpenDialog> AttachedOpenDialog() const = 0;
    virtual void setAttachedOpenDialog(std::shared_ptr<MyOpenDialog> dialog) = 0;
    // The photo list, the engine and the preview canvas.
    virtual QAbstractItemView *Listbox1() = 0;
    virtual FusionEngineServices &myEngine() = 0;
    virtual QWidget *Canvas1() = 0;
    // Brings back the last document (its photos, added to the ones there) and the window's frame,
    // as the window stored them when it last closed, and shows the window. A window that keeps no
    // document has nothing to bring back.
    virtual void RestorePreferences() {}
};

// The welcome window.
class WelcomeWindowServices
{
public:
    virtual ~WelcomeWindowServices() = default;
    virtual QWidget *window() = 0;
    // Runs the welcome window's action of that text ("Getting Started Tutorial" opens the help
    // book's getting-started page) and repaints its action list.
    virtual void ModeAction(const QString &action) = 0;
};

// The error reporter; all its state is shared, so one object serves every caller.
class ErrorReporterServices
{
public:
    virtual ~ErrorReporterServices() = default;
    virtual void init(const QString &applicationName) = 0;
    virtual void CrashDetectorInstall() = 0;
    virtual void CrashDetectorRemove() = 0;
    // Reports the error in a modal dialog; its quit button ends the process at once.
    virtual void HandleError(const RuntimeException &error) = 0;
    virtual void SendFeedback(const QString &text) = 0;
};

// One self-install offer window.
class PerchmoverServices
{
public:
    virtual ~PerchmoverServices() = default;
    // True when this process must quit because another copy was opened in its place.
    virtual bool Check() = 0;
    virtual void Close() = 0;
};

namespace shell {

// Providers of the services. The window accessors return the open window, or a new one when none
// is open; the isOpen tests say whether one is open without making one.
struct Services
{
    std::function<bool()> mainWindowIsOpen;
    std::function<MainWindowServices &()> MainWindow;
    std::function<bool()> welcomeWindowIsOpen;
    std::function<WelcomeWindowServices &()> WelcomeWindow;
    std::function<ErrorReporterServices &()> StreamlinedErrorReporter;
    std::function<std::unique_ptr<PerchmoverServices>()> newPerchmover;
    // Closes the promotion pop-over of the paid edition (nothing when none is open). Empty until
    // the pop-over installs itself: callers test it first.
    std::function<void()> closePromotion;
};

// The installed services: empty until the components install theirs (main.cpp installs every one
// before the application starts; a test installs fakes or tests/support/placeholders.h). Replacing
// one member leaves the others as they are.
Services &services();
void setServices(const Services &services);

} // namespace shell
