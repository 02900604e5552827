#pragma once

#include "framework/servicehook.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

// Message dialogs go through one presenter. The program installs the QMessageBox presenter of its
// widget layer; tests install a ScriptedDialogAnswerer. The presenter runs on the main thread and
// blocks until the dialog is answered (a nested event loop in the real one).

enum class DialogButton { Action, Cancel, Alternate };

struct MessageDialog
{
    enum class Icon { Note, Caution, Stop, Question };

    QString title;       // the window title; empty: the application's name
    QString message;     // the bold first line
    QString explanation; // the smaller text below it
    QString details;     // a long text the user may unfold (a box's "Show Details..."); optional
    QString actionCaption = QStringLiteral("OK");
    QString cancelCaption = QStringLiteral("Cancel");
    QString alternateCaption;
    bool cancelVisible = false;
    bool alternateVisible = false;
    DialogButton defaultButton = DialogButton::Action;
    Icon icon = Icon::Note;
    // Shown as a sheet (window-modal) on this window (a QWidget or QWindow) when set, else
    // application-modal.
    QPointer<QObject> parent;
};

class DialogPresenter
{
public:
    virtual ~DialogPresenter() = default;
    // Shows the dialog and returns the button pressed. Closing it without a button counts as Cancel
    // when a Cancel button is shown, else as the default button.
    virtual DialogButton show(const MessageDialog &dialog) = 0;
};

namespace framework {

// The presenter in use, kept alive by the caller's pointer even if another is installed meanwhile.
// Until one is installed, a headless presenter logs each dialog to the system log and answers
// Cancel when a Cancel button is shown, else the default button.
std::shared_ptr<DialogPresenter> dialogPresenter();
// Installs a presenter and returns the previous one (nullptr for the built-in headless one).
std::shared_ptr<DialogPresenter> setDialogPresenter(std::shared_ptr<DialogPresenter> presenter);

} // namespace framework

// Shows a dialog through the presenter.
DialogButton ShowMessageDialog(const MessageDialog &dialog);
// A plain message box with an OK button.
void MsgBox(const QString &message);

// Test presenter: records every dialog and answers from a script (first in, first out); when the
// script is used up it answers fallbackAnswer and counts the dialog as unexpected.
class ScriptedDialogAnswerer : public DialogPresenter
{
public:
    DialogButton show(const MessageDialog &dialog) override;

    void answer(DialogButton button) { m_script.append(button); }
    // Decides from the dialog itself; used when the script is empty.
    void setResponder(std::function<DialogButton(const MessageDialog &)> responder)
    {
        m_responder = std::move(responder);
    }
    void setFallbackAnswer(DialogButton button) { m_fallback = button; }

    const QList<MessageDialog> &shown() const { return m_shown; }
    int unexpected() const { return m_unexpected; }
    void clear();

private:
    QList<DialogButton> m_script;
    std::function<DialogButton(const MessageDialog &)> m_responder;
    DialogButton m_fallback = DialogButton::Cancel;
    QList<MessageDialog> m_shown;
    int m_unexpected = 0;
};

// Installs a presenter for the lifetime of a scope (tests).
using ScopedDialogPresenter =
    framework::ScopedService<DialogPresenter, framework::setDialogPresenter>;
