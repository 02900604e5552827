#include "messageboxpresenter.h"

#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QWidget>

DialogButton MessageBoxPresenter::show(const MessageDialog &dialog)
{
    auto *parent = qobject_cast<QWidget *>(dialog.parent.data());
    // On the heap: a sheet is a child of its window, and destroying the window (a quit closing it
    // under the sheet) destroys the sheet too.
    QPointer<QMessageBox> box = new QMessageBox(parent ? parent->window() : nullptr);
    const auto dispose = qScopeGuard([&box] { delete box.data(); });
    switch (dialog.icon) {
    case MessageDialog::Icon::Note:
        box->setIcon(QMessageBox::Information);
        break;
    case MessageDialog::Icon::Caution:
        box->setIcon(QMessageBox::Warning);
        break;
    case MessageDialog::Icon::Stop:
        box->setIcon(QMessageBox::Critical);
        break;
    case MessageDialog::Icon::Question:
        box->setIcon(QMessageBox::Question);
        break;
    }
    if (!dialog.title.isEmpty())
        box->setWindowTitle(dialog.title);
    // Texts of the classic system may break lines with a lone carriage return.
    const auto lines = [](QString text) {
        return text.replace(QLatin1String("\r\n"), QLatin1String("\n"))
            .replace(QLatin1Char('\r'), QLatin1Char('\n'));
    };
    box->setTextFormat(Qt::PlainText);
    box->setText(lines(dialog.message));
    box->setInformativeText(lines(dialog.explanation));
    if (!dialog.details.isEmpty())
        box->setDetailedText(lines(dialog.details));

    QPushButton *action = box->addButton(dialog.actionCaption, QMessageBox::AcceptRole);
    QPushButton *alternate = dialog.alternateVisible ? box->addButton(dialog.alternateCaption,
                                                                      QMessageBox::DestructiveRole)
                                                     : nullptr;
    QPushButton *cancel = dialog.cancelVisible
                              ? box->addButton(dialog.cancelCaption, QMessageBox::RejectRole)
                              : nullptr;
    switch (dialog.defaultButton) {
    case DialogButton::Action:
        box->setDefaultButton(action);
        break;
    case DialogButton::Cancel:
        box->setDefaultButton(cancel ? cancel : action);
        break;
    case DialogButton::Alternate:
        box->setDefaultButton(alternate ? alternate : action);
        break;
    }
    if (cancel)
        box->setEscapeButton(cancel);
    const DialogButton unanswered = cancel ? DialogButton::Cancel : dialog.defaultButton;

    if (parent) {
        // A sheet: window-modal on its window, waiting in a local loop.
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
    if (!box)
        return unanswered;

    const auto *clicked = box->clickedButton();
    if (clicked && clicked == action)
        return DialogButton::Action;
    if (clicked && clicked == alternate)
        return DialogButton::Alternate;
    if (clicked && clicked == cancel)
        return DialogButton::Cancel;
    return unanswered;
}
