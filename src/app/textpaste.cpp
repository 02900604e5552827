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
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>

#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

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

// The text the owner handed over, from the first type it came under; null when none came. Some
// owners end the text with a NUL, as a C string: one is dropped where Qt's own paste drops it
// (every type but the one that names its charset), so that a pasted file name is the name.
QString textOf(const QMimeData &data)
{
    for (const QString &type : textTypes()) {
        if (!data.hasFormat(type))
            continue;
        QByteArray bytes = data.data(type);
        if (type != QLatin1String("text/plain;charset=utf-8") && bytes.endsWith('\0'))
            bytes.chop(1);
        return type == QLatin1String("STRING") ? QString::fromLatin1(bytes)
                                               : QString::fromUtf8(bytes);
    }
    return QString();
}

// The text field a key sent to this widget edits, editable or not; nullptr for any other widget.
// A spin box and an editable combo box hand their keys to the line edit inside.
QWidget *fieldOf(QObject *receiver)
{
    if (qobject_cast<QLineEdit *>(receiver) || qobject_cast<QTextEdit *>(receiver) ||
        qobject_cast<QPlainTextEdit *>(receiver))
        return static_cast<QWidget *>(receiver);
    if (auto *combo = qobject_cast<QComboBox *>(receiver))
        return combo->lineEdit();
    if (auto *spin = qobject_cast<QAbstractSpinBox *>(receiver))
        return spin->findChild<QLineEdit *>(QString(), Qt::FindDirectChildrenOnly);
    // Keys typed while a field's completion list shows go to the list, which hands them on to
    // the field it completes, its focus proxy.
    if (receiver && receiver->isWidgetType()) {
        const QWidget *window = static_cast<QWidget *>(receiver)->window();
        if (window->windowType() == Qt::Popup && window->focusProxy() &&
            window->focusProxy()->window() != window)
            return fieldOf(window->focusProxy());
    }
    return nullptr;
}

bool isReadOnly(const QWidget &field)
{
    if (const auto *line = qobject_cast<const QLineEdit *>(&field))
        return line->isReadOnly();
    if (const auto *edit = qobject_cast<const QTextEdit *>(&field))
        return edit->isReadOnly();
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(&field))
        return plain->isReadOnly();
    return true;
}

// The editable field a paste key sent to this widget goes into; nullptr for any other widget and a
// read-only field (where Qt's paste does not look at the clipboard at all).
QWidget *pasteTarget(QObject *receiver)
{
    if (auto *spin = qobject_cast<QAbstractSpinBox *>(receiver); spin && spin->isReadOnly())
        return nullptr;
    QWidget *field = fieldOf(receiver);
    return field && !isReadOnly(*field) ? field : nullptr;
}

// The widget that holds the field and its parts: the spin box or combo box it is inside, else the
// field itself (whose viewport and scroll bars are its children).
QWidget *holderOf(QWidget *field)
{
    QWidget *parent = field->parentWidget();
    if (qobject_cast<QAbstractSpinBox *>(parent) || qobject_cast<QComboBox *>(parent))
        return parent;
    return field;
}

// The key Qt's fields take as a paste of the mouse selection on X11, not of the clipboard.
bool pastesSelection(const QKeyEvent &key)
{
    return key.key() == Qt::Key_Insert &&
           key.modifiers() == (Qt::ControlModifier | Qt::ShiftModifier);
}

// Ends an undo step of the line edit where it stands: what is typed after it is taken back apart
// from what came before. The line edit starts a step whenever its cursor moves, so the cursor goes
// one place aside and back, the selection restored as it was.
void endUndoStep(QLineEdit &line)
{
    if (line.text().isEmpty())
        return; // nothing typed before to keep apart
    const int cursor = line.cursorPosition();
    const int start = line.selectionStart();
    const int length = int(line.selectedText().size());
    line.setCursorPosition(cursor > 0 ? cursor - 1 : cursor + 1);
    if (length == 0)
        line.setCursorPosition(cursor);
    else if (cursor == start)
        line.setSelection(start + length, -length);
    else
        line.setSelection(start, length);
}

// Puts the text into the field as Qt's paste does, as an undo step of its own, unless the field
// has become read-only meanwhile.
void insertInto(QWidget &field, const QString &text)
{
    if (isReadOnly(field))
        return;
    if (auto *line = qobject_cast<QLineEdit *>(&field)) {
        endUndoStep(*line);
        line->insert(text);
        endUndoStep(*line);
        return;
    }
    auto *edit = qobject_cast<QTextEdit *>(&field);
    auto *plain = qobject_cast<QPlainTextEdit *>(&field);
    QTextCursor step = edit ? edit->textCursor() : plain->textCursor();
    step.beginEditBlock();
    if (edit)
        edit->insertPlainText(text);
    else
        plain->insertPlainText(text);
    step.endEditBlock();
}

// Input that edits or acts on a field, which waits while a paste into the field is fetched.
bool isInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
        return true;
    default:
        return false;
    }
}

// Takes the paste keys of the text fields while another program owns the clipboard. Qt's paste
// puts the text in before the next key is handled; here the text comes later, so the input that
// comes for the field meanwhile is held, and delivered in order once the text is in, or once the
// paste is given up.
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
        if (event != m_delivering && hold(object, *event))
            return true;
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        // The selection's paste is left to Qt.
        if (!key->matches(QKeySequence::Paste) || pastesSelection(*key))
            return false;
        QWidget *field = pasteTarget(object);
        if (!field || ClipboardWatch::instance().inProcess())
            return false;
        guarded([this, field] { paste(field); });
        return true;
    }

private:
    // Input for a field waiting for its text, and where it went.
    struct Held
    {
        QPointer<QObject> receiver;
        std::unique_ptr<QEvent> event;
    };
    // A field's paste under way.
    struct Pending
    {
        quint64 id = 0;
        std::vector<Held> held;
        QMetaObject::Connection fieldGone;
    };

    // Keeps a copy of the input when it is for a field whose paste is under way.
    bool hold(QObject *object, const QEvent &event)
    {
        if (m_pending.empty() || !isInput(event.type()) || !object->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(object);
        QWidget *keyField = fieldOf(widget);
        for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
            QWidget *holder = holderOf(it->first);
            if (keyField == it->first || holder == widget || holder->isAncestorOf(widget)) {
                it->second.held.push_back({widget, std::unique_ptr<QEvent>(event.clone())});
                return true;
            }
        }
        return false;
    }

    void paste(QWidget *field)
    {
        const quint64 id = ++m_lastId;
        Pending &pending = m_pending[field];
        pending.id = id;
        pending.fieldGone =
            connect(field, &QObject::destroyed, this, [this, field] { m_pending.erase(field); });
        // Past the bound on an owner's answer the paste is given up, and the input held for
        // the field goes on: the field never waits longer, whatever else the watch is fetching.
        QTimer::singleShot(ClipboardWatch::kAnswerCeilingMs, field, [this, field, id] {
            guarded([&] {
                if (std::optional<std::vector<Held>> held = finish(field, id)) {
                    QApplication::beep();
                    deliver(field, std::move(*held));
                }
            });
        });
        // The watch calls back only while the field lives.
        ClipboardWatch::instance().fetch(
            textTypes(), field, [this, field, id](const ClipboardWatch::Fetched &fetched) {
                std::optional<std::vector<Held>> held = finish(field, id);
                if (!held)
                    return; // given up already
                const QString text = fetched.data ? textOf(*fetched.data) : QString();
                if (!text.isEmpty())
                    insertInto(*field, text);
                else if (!fetched.data || !fetched.refused.isEmpty())
                    QApplication::beep();
                deliver(field, std::move(*held));
            });
    }

    // Ends the field's paste `id` and hands over the input held for it; nothing when that paste
    // has ended already.
    std::optional<std::vector<Held>> finish(QWidget *field, quint64 id)
    {
        const auto it = m_pending.find(field);
        if (it == m_pending.end() || it->second.id != id)
            return std::nullopt;
        disconnect(it->second.fieldGone);
        std::vector<Held> held = std::move(it->second.held);
        m_pending.erase(it);
        return held;
    }

    // Delivers the input held for the field, in the order it came. A paste key among it starts
    // another paste, and what follows it waits for that one.
    void deliver(QWidget *field, std::vector<Held> held)
    {
        const QPointer<QWidget> alive = field;
        for (auto it = held.begin(); it != held.end(); ++it) {
            const auto again = m_pending.find(field);
            if (alive && again != m_pending.end()) {
                again->second.held.insert(again->second.held.begin(),
                                          std::make_move_iterator(it),
                                          std::make_move_iterator(held.end()));
                return;
            }
            if (!it->receiver)
                continue;
            QEvent *const previous = std::exchange(m_delivering, it->event.get());
            QCoreApplication::sendEvent(it->receiver, it->event.get());
            m_delivering = previous;
        }
    }

    std::map<QWidget *, Pending> m_pending;
    quint64 m_lastId = 0;
    QEvent *m_delivering = nullptr; // the held input being delivered, which passes through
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
