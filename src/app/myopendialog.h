#pragma once

#include "app/shellbridge.h"

#include <QFileDialog>
#include <QObject>
#include <QPointer>

#include <memory>

class MainWindowServices;
class QWidget;

// The choose-photos dialog: files and folders can be chosen together, several at once. Shown as a
// sheet (window-modal) on the main window, application-modal when that window is full screen; the
// chosen items go to the window's AddPhotos.
class MyOpenDialog : public QObject, public std::enable_shared_from_this<MyOpenDialog>
{
    Q_OBJECT
public:
    MyOpenDialog();
    ~MyOpenDialog() override;

    // Shows the dialog for the window (nullptr: a plain application-modal "Open" dialog) and
    // returns at once; the outcome arrives through Accepted and Closed.
    void Display(MainWindowServices *window);

    // The window that receives the chosen files; nullptr once they were handed over.
    MainWindowServices *myWindow = nullptr;

    static QString kMyMessage(const QString &language = QString());
    static QString kmyWindowTitle(const QString &language = QString());

    // The dialog while it is shown (tests drive it like a user).
    QFileDialog *fileDialog() const { return m_dialog; }

    // Flags the dialog was shown with: previews, multiple files, all readable documents, packages.
    static constexpr int kFlags = 0x18C0;

private:
    void Accepted(const QStringList &paths);
    void Closed();

    QPointer<QFileDialog> m_dialog;
    QPointer<QWidget> m_windowWidget;
};
