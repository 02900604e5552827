#include "textpaste.h"

#include "clipboardwatch.h"

#include "framework/guard.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>

namespace textpaste {

namespace {

// The text types asked of an owner, in the order they are taken when it offers several: those
// that name UTF-8 first. STRING is Latin-1; plain text of an owner that names no charset is read
// as UTF-8, as the desktop writes it.
const QStringList &textTypes()
{
    static const QStringList types{QStringLiteral("UTF8_STRING"),
                                   QStringLiteral("text/plain;charset=utf-8"),
                                   QStringLiteral("text/plain"),
                                   QStringLiteral("STRING")};
    return types;
}

// The text the owner handed over, from the first type it came under; null when none came.
QString textOf(const QMimeData &data)
{
    for (const QString &type : textTypes()) {
        if (!data.hasFormat(type))
            continue;
        const QByteArray bytes = data.data(type);
        return type == QLatin1String("STRING") ? QString::fromLatin1(bytes)
                                               : QString::fromUtf8(bytes);
    }
    return QString();
}

// The editable field a paste key sent to this widget goes into; nullptr for any other widget and a
// read-only field (where Qt's paste does not look at the clipboard at all). A spin box and an
// editable combo box hand their keys to the line edit inside.
QWidget *pasteTarget(QObject *receiver)
{
    if (auto *line = qobject_cast<QLineEdit *>(receiver))
        return line->isReadOnly() ? nullptr : line;
    if (auto *edit = qobject_cast<QTextEdit *>(receiver))
        return edit->isReadOnly() ? nullptr : edit;
    if (auto *plain = qobject_cast<QPlainTextEdit *>(receiver))
        return plain->isReadOnly() ? nullptr : plain;
    if (auto *combo = qobject_cast<QComboBox *>(receiver))
        return combo->isEditable() ? pasteTarget(combo->lineEdit()) : nullptr;
    if (auto *spin = qobject_cast<QAbstractSpinBox *>(receiver))
        return spin->isReadOnly() ? nullptr
                                  : pasteTarget(spin->findChild<QLineEdit *>(
                                        QString(), Qt::FindDirectChildrenOnly));
    // Keys typed while a field's completion list shows go to the list, which hands them on to
    // the field it completes, its focus proxy.
    if (receiver && receiver->isWidgetType()) {
        const QWidget *window = static_cast<QWidget *>(receiver)->window();
        if (window->windowType() == Qt::Popup && window->focusProxy() &&
            window->focusProxy()->window() != window)
            return pasteTarget(window->focusProxy());
    }
    return nullptr;
}

// Puts the text into the field as Qt's paste does, unless the field has become read-only
// meanwhile.
void insertInto(QWidget &field, const QString &text)
{
    if (auto *line = qobject_cast<QLineEdit *>(&field)) {
        if (!line->isReadOnly())
            line->insert(text);
    } else if (auto *edit = qobject_cast<QTextEdit *>(&field)) {
        if (!edit->isReadOnly())
            edit->insertPlainText(text);
    } else if (auto *plain = qobject_cast<QPlainTextEdit *>(&field)) {
        if (!plain->isReadOnly())
            plain->insertPlainText(text);
    }
}

void paste(QWidget *field)
{
    // The watch calls back only while the field lives.
    ClipboardWatch::instance().fetch(
        textTypes(), field, [field](const ClipboardWatch::Fetched &fetched) {
            const QString text = fetched.data ? textOf(*fetched.data) : QString();
            if (!text.isEmpty())
                insertInto(*field, text);
            else if (!fetched.data || !fetched.refused.isEmpty())
                QApplication::beep();
        });
}

class PasteKeys : public QObject
{
public:
    explicit PasteKeys(QObject *application)
        : QObject(application)
    {
        application->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress ||
            !static_cast<QKeyEvent *>(event)->matches(QKeySequence::Paste))
            return false;
        QWidget *field = pasteTarget(object);
        if (!field || ClipboardWatch::instance().inProcess())
            return false;
        guarded([field] { paste(field); });
        return true;
    }
};

QPointer<PasteKeys> &thePasteKeys()
{
    static QPointer<PasteKeys> s_keys;
    return s_keys;
}

} // namespace

void install()
{
    if (!thePasteKeys() && qApp)
        thePasteKeys() = new PasteKeys(qApp);
}

} // namespace textpaste
