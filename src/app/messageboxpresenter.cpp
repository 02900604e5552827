#include "messageboxpresenter.h"

#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QWidget>

namespace {

QMessageBox::Icon boxIcon(MessageDialog::Icon icon)
{
    switch (icon) {
    case MessageDialog::Icon::Note:
        return QMessageBox::Information;
    case MessageDialog::Icon::Caution:
        return QMessageBox::Warning;
    case MessageDialog::Icon::Stop:
        return QMessageBox::Critical;
    case MessageDialog::Icon::Question:
        return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

void setTexts(QMessageBox &box, const MessageDialog &dialog)
{
    if (!dialog.title.isEmpty())
        box.setWindowTitle(dialog.title);
    // Texts of the classic system may break lines with a lone carriage return.
    const auto lines = [](QString text) {
        return text.replace(QLatin1String("\r\n"), QLatin1String("\n"))
            .replace(QLatin1Char('\r'), QLatin1Char('\n'));
    };
    box.setTextFormat(Qt::PlainText);
    box.setText(lines(dialog.message));
    box.setInformativeText(lines(dialog.explanation));
    if (!dialog.details.isEmpty())
        box.setDetailedText(lines(dialog.details));
}

// The dialog's buttons; alternate and cancel are null when hidden.
struct Buttons
{
    QPushButton *action = nullptr;
    QPushButton *alternate = nullptr;
    QPushButton *cancel = nullptr;
};

// Adds the buttons and sets the default and escape ones; a hidden default falls back to Action.
Buttons addButtons(QMessageBox &box, const MessageDialog &dialog)
{
    Buttons buttons;
    buttons.action = box.addButton(dialog.actionCaption, QMessageBox::AcceptRole);
    if (dialog.alternateVisible)
        buttons.alternate = box.addButton(dialog.alternateCaption, QMessageBox::DestructiveRole);
    if (dialog.cancelVisible)
        buttons.cancel = box.addButton(dialog.cancelCaption, QMessageBox::RejectRole);
    switch (dialog.defaultButton) {
    case DialogButton::Action:
        box.setDefaultButton(buttons.action);
        break;
    case DialogButton::Cancel:
        box.setDefaultButton(buttons.cancel ? buttons.cancel : buttons.action);
        break;
    case DialogButton::Alternate:
        box.setDefaultButton(buttons.alternate ? buttons.alternate : buttons.action);
        break;
    }
    if (buttons.cancel)
        box.setEscapeButton(buttons.cancel);
    return buttons;
}

// Shows the box until it is answered or destroyed: as a sheet (window-modal on its window,
// waiting in a local loop) when it has a parent, else application-modal.
void waitForAnswer(const QPointer<QMessageBox> &box)
{
    if (box->parentWidget()) {
        box->setWindowModality(Qt::WindowModal);
        QEventLoop loop;
        QObject::connect(box, &QMessageBox::finished, &loop, &QEventLoop::quit);
        QObject::connect(box, &QObject::destroyed, &loop, &QEventLoop::quit);
        box->open();
        loop.exec();
    } else {
        box->setWindowModality(Qt::ApplicationModal);
        box->exec();
    }
}

} // namespace

DialogButton MessageBoxPresenter::show(const MessageDialog &dialog)
{
    auto *parent = qobject_cast<QWidget *>(dialog.parent.data());
    // On the heap: a sheet is a child of its window, and destroying the window (a quit closing it
    // under the sheet) destroys the sheet too.
    QPointer<QMessageBox> box = new QMessageBox(parent ? parent->window() : nullptr);
    const auto dispose = qScopeGuard([&box] { delete box.data(); });
    box->setIcon(boxIcon(dialog.icon));
    setTexts(*box, dialog);
    const Buttons buttons = addButtons(*box, dialog);
    // A box closed without a click (or destroyed under the sheet) answers Cancel where it has
    // one, else its default.
    const DialogButton unanswered = buttons.cancel ? DialogButton::Cancel : dialog.defaultButton;
    waitForAnswer(box);
    if (!box)
        return unanswered;

    const auto *clicked = box->clickedButton();
    if (clicked && clicked == buttons.action)
        return DialogButton::Action;
    if (clicked && clicked == buttons.alternate)
        return DialogButton::Alternate;
    if (clicked && clicked == buttons.cancel)
        return DialogButton::Cancel;
    return unanswered;
}
