#include "shellbridge.h"

#include "framework/folderitem.h"

#include <QDesktopServices>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextStream>

namespace shell {

namespace {

DialogAnswerer &answerer()
{
    static DialogAnswerer s_answerer;
    return s_answerer;
}

QRegularExpression placeholderPattern(const QString &placeholder)
{
    return QRegularExpression(QRegularExpression::escape(placeholder),
                              QRegularExpression::CaseInsensitiveOption);
}

} // namespace

QString localized(const QString &qualifiedName, const QString &english, const QString &language)
{
    Q_UNUSED(qualifiedName)
    Q_UNUSED(language)
    return english;
}

QString replaceFirst(const QString &text, const QString &placeholder, const QString &value)
{
    const QRegularExpressionMatch match = placeholderPattern(placeholder).match(text);
    if (!match.hasMatch())
        return text;
    QString result = text;
    return result.replace(match.capturedStart(), match.capturedLength(), value);
}

QString replaceAll(const QString &text, const QString &placeholder, const QString &value)
{
    QString result = text;
    return result.replace(placeholderPattern(placeholder), value);
}

void systemLog(const QString &line)
{
    qInfo().noquote() << line;
    const QString path = qEnvironmentVariable("GLARVIN_LOG_FILE");
    if (path.isEmpty())
        return;
    QFile file(path);
    if (file.open(QIODevice::Append | QIODevice::Text))
        QTextStream(&file) << line << '\n';
}

void openUrl(const QUrl &url)
{
    QDesktopServices::openUrl(url);
}

void reveal(const QString &path)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void setDialogAnswerer(DialogAnswerer a)
{
    answerer() = std::move(a);
}

DialogButton showMessageDialog(const MessageDialog &dialog)
{
    if (answerer())
        return answerer()(dialog);
    QMessageBox box;
    box.setWindowTitle(dialog.title);
    box.setIcon(dialog.caution ? QMessageBox::Warning : QMessageBox::Question);
    box.setText(dialog.message);
    box.setInformativeText(dialog.explanation);
    QPushButton *action = box.addButton(dialog.actionCaption, QMessageBox::AcceptRole);
    QPushButton *cancel = nullptr;
    if (dialog.cancelVisible) {
        cancel = dialog.cancelCaption.isEmpty()
                     ? box.addButton(QMessageBox::Cancel)
                     : box.addButton(dialog.cancelCaption, QMessageBox::RejectRole);
    }
    QPushButton *alternate = dialog.alternateVisible
                                 ? box.addButton(dialog.alternateCaption, QMessageBox::DestructiveRole)
                                 : nullptr;
    box.setDefaultButton(action);
    if (cancel)
        box.setEscapeButton(cancel);
    box.exec();
    const auto *clicked = box.clickedButton();
    if (clicked == action)
        return DialogButton::Action;
    if (cancel && clicked == cancel)
        return DialogButton::Cancel;
    if (alternate && clicked == alternate)
        return DialogButton::Alternate;
    return DialogButton::Other;
}

void showMessageBox(const QString &text)
{
    if (answerer()) {
        MessageDialog dialog;
        dialog.message = text;
        answerer()(dialog);
        return;
    }
    QMessageBox::information(nullptr, QString(), text);
}

void registerHelpBook()
{
}

bool showHelpBook()
{
    return false;
}

FileItem fileItem(const QString &path)
{
    return FolderItem::Create(path);
}

QString filePath(const FileItem &item)
{
    return item ? item->NativePath() : QString();
}

QString fileName(const FileItem &item)
{
    return item ? item->Name() : QString();
}

} // namespace shell
