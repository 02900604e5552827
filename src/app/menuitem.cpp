/*
 * Implements the menu model. Each item owns one QAction that carries its caption, separator flag,
 * enabled and checked state and shortcuts. An item keeps its children as shared pointers and its
 * parent as a raw back pointer. Tree edits, and caption or visibility changes that alter the drawn
 * structure, emit structureChanged up to the root. A triggered action runs choose(), which tries
 * the item's own Action and then one process-wide chooser. Shortcut text is parsed into Qt key
 * sequences, and dumpMenuTree prints a tree as indented lines.
 */
#include "menuitem.h"

#include "framework/exceptions.h"
#include "framework/guard.h"

#include <QAction>
#include <QRegularExpression>

namespace {

// A function-local static, so the one chooser shared by all items is built on first use;
// setChooser replaces it.
MenuItem::Chooser &chooser()
{
    static MenuItem::Chooser s_chooser;
    return s_chooser;
}

} // namespace

MenuItem::MenuItem(const QString &text, Kind kind)
    : m_kind(kind)
    , m_action(new QAction)
{
    // NoRole keeps Qt from moving the action into a platform application menu because of its text.
    m_action->setMenuRole(QAction::NoRole);
    m_action->setShortcutContext(Qt::WindowShortcut);
    connect(m_action, &QAction::triggered, this, [this] { guarded([this] { choose(); }); });
    // With no parent or children yet, this emits structureChanged only when the text is "-".
    setText(text);
}

MenuItem::~MenuItem()
{
    // Children may outlive this item through other shared pointers. Clearing their back pointers
    // stops them from reaching a destroyed parent, and lets them be inserted elsewhere, since
    // Insert rejects an item that still has a parent.
    for (const Ptr &child : m_children)
        child->m_parent = nullptr;
    // The action was created without a QObject parent, so nothing else deletes it.
    delete m_action;
}

MenuItem::Ptr MenuItem::make(const QString &name, const QString &text, bool autoEnable,
                             const QString &shortcut, Kind kind)
{
    // make_shared is required because choose() calls shared_from_this, which needs the item to be
    // owned by a shared_ptr.
    auto item = std::make_shared<MenuItem>(text, kind);
    item->setName(name);
    item->setAutoEnable(autoEnable);
    item->setKeyboardShortcut(shortcut);
    return item;
}

void MenuItem::setText(const QString &text)
{
    const bool wasSeparator = isSeparator();
    m_text = text;
    m_action->setSeparator(isSeparator());
    m_action->setText(isSeparator() ? QString() : text);
    // A notice is needed when the item turns into or out of a separator, when it is a menu (has
    // children), or when its parent is the root (a top-level menu). Renaming a command inside a
    // submenu emits nothing, because its shared QAction already shows the new text.
    if (wasSeparator != isSeparator() || !m_children.empty() || (m_parent && !m_parent->m_parent))
        notifyStructure();
}

void MenuItem::setKeyboardShortcut(const QString &shortcut)
{
    m_shortcut = shortcut;
    updateShortcuts();
}

void MenuItem::setCommandKey(const QString &key)
{
    m_commandKey = key;
    updateShortcuts();
}

bool MenuItem::Enabled() const
{
    return m_action->isEnabled();
}

void MenuItem::setEnabled(bool enabled)
{
    m_action->setEnabled(enabled);
}

bool MenuItem::Checked() const
{
    return m_action->isChecked();
}

void MenuItem::setChecked(bool checked)
{
    // Checking makes the action checkable; unchecking leaves it checkable as it was.
    if (checked)
        m_action->setCheckable(true);
    m_action->setChecked(checked);
}

void MenuItem::setVisible(bool visible)
{
    if (m_visible == visible)
        return;
    m_visible = visible;
    m_action->setVisible(visible);
    notifyStructure();
}

MenuItem::Ptr MenuItem::Item(int index) const
{
    if (index < 0 || index >= Count())
        throw OutOfBoundsException(
            QStringLiteral("Menu item index %1 of %2").arg(index).arg(Count()));
    return m_children[size_t(index)];
}

void MenuItem::Append(const Ptr &item)
{
    Insert(Count(), item);
}

void MenuItem::Insert(int index, const Ptr &item)
{
    if (!item)
        throw NilObjectException(QStringLiteral("Insert of a nil menu item"));
    if (index < 0 || index > Count())
        throw OutOfBoundsException(
            QStringLiteral("Menu insert at %1 of %2").arg(index).arg(Count()));
    // An item belongs to one menu at a time; Remove it from the old one first.
    if (item->m_parent)
        throw InvalidArgumentException(
            QStringLiteral("Menu item \"%1\" already has a parent").arg(item->Name()));
    item->m_parent = this;
    m_children.insert(m_children.begin() + index, item);
    notifyStructure();
}

void MenuItem::Remove(int index)
{
    // Item() checks the bounds and throws before anything changes. The local Ptr keeps the child
    // alive to the end even if the vector held its last reference.
    const Ptr item = Item(index);
    item->m_parent = nullptr;
    m_children.erase(m_children.begin() + index);
    notifyStructure();
}

MenuItem::Ptr MenuItem::Child(const QString &name) const
{
    for (const Ptr &child : m_children) {
        if (child->Name().compare(name, Qt::CaseInsensitive) == 0)
            return child;
    }
    return nullptr;
}

MenuItem::Ptr MenuItem::FindItem(const QString &name) const
{
    for (const Ptr &child : m_children) {
        if (child->Name().compare(name, Qt::CaseInsensitive) == 0)
            return child;
        // Preorder: an earlier sibling's descendants are found before a later sibling.
        if (Ptr found = child->FindItem(name))
            return found;
    }
    return nullptr;
}

QList<QKeySequence> MenuItem::parseShortcut(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    // The key is the last part; a lone "-" or "+" key would be written at the end ("Command--").
    QStringList parts = trimmed.split(QRegularExpression(QStringLiteral("[+-]")));
    QString key = parts.takeLast();
    // "Command--" splits into ["Command","",""]: the taken key is empty and the last part is
    // empty, so that part is dropped and the key becomes "-", giving parts ["Command"].
    // "Cmd+Option+A" gives key "A" with parts ["Cmd","Option"].
    if (key.isEmpty() && !parts.isEmpty() && parts.last().isEmpty()) {
        parts.removeLast();
        key = trimmed.right(1);
    }
    // Without a modifier the framework reads a shortcut as Command plus the key.
    Qt::KeyboardModifiers modifiers = parts.isEmpty() ? Qt::ControlModifier : Qt::NoModifier;
    // Unknown modifier words are ignored.
    for (const QString &part : std::as_const(parts)) {
        const QString p = part.toLower();
        if (p == QLatin1String("cmd") || p == QLatin1String("command"))
            modifiers |= Qt::ControlModifier;
        else if (p == QLatin1String("option") || p == QLatin1String("alt"))
            modifiers |= Qt::AltModifier;
        else if (p == QLatin1String("shift"))
            modifiers |= Qt::ShiftModifier;
        else if (p == QLatin1String("ctrl") || p == QLatin1String("control"))
            modifiers |= Qt::MetaModifier;
    }
    // A key Qt cannot parse yields no shortcut at all. Only the first key of the parsed sequence
    // is used.
    const QKeySequence plain = QKeySequence::fromString(key.toUpper(), QKeySequence::PortableText);
    if (plain.isEmpty())
        return {};
    Qt::Key k = plain[0].key();
    if (modifiers == (Qt::ControlModifier | Qt::AltModifier) && k == Qt::Key_T)
        modifiers = Qt::ControlModifier | Qt::ShiftModifier;
    return {QKeySequence(QKeyCombination(modifiers, k))};
}

QList<QKeySequence> MenuItem::shortcuts() const
{
    // A typed shortcut wins over the command key.
    if (!m_shortcut.isEmpty())
        return parseShortcut(m_shortcut);
    if (m_commandKey.isEmpty())
        return {};
    // The Delete character (code 8) is the Backspace key: with Command, Ctrl+Backspace. Forward
    // Delete is no command key, so in the photo list it removes nothing.
    if (m_commandKey == QString(QChar(8)))
        return {QKeySequence(Qt::CTRL | Qt::Key_Backspace)};
    // Only the first character is used, and with no modifier it becomes Ctrl plus the key; for
    // example "n" gives Ctrl+N.
    return parseShortcut(m_commandKey.left(1));
}

void MenuItem::updateShortcuts()
{
    m_action->setShortcuts(shortcuts());
}

void MenuItem::setChooser(Chooser c)
{
    chooser() = std::move(c);
}

void MenuItem::choose()
{
    // Keep the item alive while its handlers run: a handler may remove it from its menu.
    const Ptr self = shared_from_this();
    // A handler that returns true stops here and the chooser is not called; with no chooser set,
    // nothing further happens.
    if (Action())
        return;
    if (chooser())
        chooser()(*this);
}

void MenuItem::notifyStructure()
{
    for (MenuItem *item = this; item; item = item->m_parent)
        emit item->structureChanged();
}

namespace {

void dumpInto(const MenuItem &item, int depth, QStringList &lines)
{
    for (int i = 0; i < item.Count(); ++i) {
        const MenuItem &child = *item.Item(i);
        QString name = child.Name();
        // The index stays -1 unless set, so only items given one get a "[n]" suffix.
        if (child.Index() >= 0)
            name += QStringLiteral("[%1]").arg(child.Index());
        QStringList keys;
        for (const QKeySequence &k : child.shortcuts())
            keys << k.toString(QKeySequence::PortableText);
        // For example, a separator named sep with index 2 at depth 1 gives "  sep[2] | - |  |
        // auto".
        lines << QStringLiteral("%1%2 | %3 | %4 | %5%6")
                     .arg(QString(depth * 2, QLatin1Char(' ')),
                          name,
                          child.Text(),
                          keys.join(QLatin1Char(',')),
                          child.AutoEnable() ? QStringLiteral("auto") : QStringLiteral("manual"),
                          child.Visible() ? QString() : QStringLiteral(" | hidden"));
        dumpInto(child, depth + 1, lines);
    }
}

} // namespace

QString dumpMenuTree(const MenuItem &root)
{
    QStringList lines;
    // The root itself is not listed; its direct children appear at depth 0.
    dumpInto(root, 0, lines);
    // Always ends with a newline, so an empty tree gives "\n".
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}
