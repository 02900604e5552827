#pragma once

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QAction;

// One entry of the application's menu model: a menu bar, a menu, a command or a separator (the
// text "-"). The model is owned by the application and rendered into each window's own QMenuBar
// (MenuBarView); every command has one QAction shared by all renderings, so a caption, enabled
// state, check mark or shortcut set here shows in every window at once.
//
// Handlers are found by Name, never by the object: choosing an item raises its Action event and,
// when that does not handle it, the chooser installed with setChooser() (the application's
// dispatch by name).
//
// Main thread only.
class MenuItem : public QObject, public std::enable_shared_from_this<MenuItem>
{
    Q_OBJECT
public:
    using Ptr = std::shared_ptr<MenuItem>;

    // What the desktop does with the item. Linux has no application menu: those items stay in the
    // menu they were appended to. Quit is the program's quit command.
    enum class Kind { Plain, Quit, ApplicationMenu, Preferences };

    explicit MenuItem(const QString &text = QString(), Kind kind = Kind::Plain);
    ~MenuItem() override;
    MenuItem(const MenuItem &) = delete;
    MenuItem &operator=(const MenuItem &) = delete;

    // A new item with that name, text and automatic enabling.
    static Ptr make(const QString &name, const QString &text, bool autoEnable = true,
                    const QString &shortcut = QString(), Kind kind = Kind::Plain);

    Kind kind() const { return m_kind; }

    QString Name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }

    // The caption; "&" marks the mnemonic letter, "&&" is a visible ampersand; "-" is a separator.
    QString Text() const { return m_text; }
    void setText(const QString &text);
    bool isSeparator() const { return m_text == QLatin1String("-"); }

    // Shortcut text as the menu tables write it ("Cmd+N", "Cmd+Option+A", "Alt-Command-T", "M").
    QString KeyboardShortcut() const { return m_shortcut; }
    void setKeyboardShortcut(const QString &shortcut);

    // A single command character; the backspace character (8) stands for the Delete key.
    QString CommandKey() const { return m_commandKey; }
    void setCommandKey(const QString &key);

    bool AutoEnable() const { return m_autoEnable; }
    void setAutoEnable(bool autoEnable) { m_autoEnable = autoEnable; }

    // Tells apart the separators that share one name.
    int Index() const { return m_index; }
    void setIndex(int index) { m_index = index; }

    bool Enabled() const;
    void setEnabled(bool enabled);
    bool Checked() const;
    void setChecked(bool checked);
    bool Visible() const { return m_visible; }
    void setVisible(bool visible);

    // An object the item stands for (the Window menu keeps a window here). Not owned; cleared
    // automatically when the object is destroyed.
    QObject *Tag() const { return m_tag; }
    void setTag(QObject *tag) { m_tag = tag; }

    // Children, counted from 0. Item() raises OutOfBoundsException outside 0..Count()-1.
    int Count() const { return int(m_children.size()); }
    Ptr Item(int index) const;
    void Append(const Ptr &item);
    void Insert(int index, const Ptr &item);
    void Remove(int index);
    MenuItem *parentItem() const { return m_parent; }

    // The first direct child of that name, or nullptr.
    Ptr Child(const QString &name) const;
    // The first item of that name in this item's whole tree (depth first, in order), or nullptr.
    Ptr FindItem(const QString &name) const;

    // Events of the item. EnableMenu is raised for every item at each enabling pass; Action when
    // the user chooses the item, True when it handled the choice.
    virtual void EnableMenu() {}
    virtual bool Action() { return false; }

    // The action every rendering shows for this item (also for separators).
    QAction *action() const { return m_action; }

    // The keys the item answers on Linux: Cmd is Ctrl, Option is Alt; Ctrl+Alt+T becomes
    // Ctrl+Shift+T (desktops keep Ctrl+Alt+T for a terminal); the backspace command key is Delete
    // and Ctrl+Backspace.
    QList<QKeySequence> shortcuts() const;
    static QList<QKeySequence> parseShortcut(const QString &text);

    // Raised when the user chooses an item whose Action did not handle it.
    using Chooser = std::function<void(MenuItem &)>;
    static void setChooser(Chooser chooser);
    // Chooses the item as the user would (Action, then the chooser).
    void choose();

signals:
    // The tree below this item changed (children, a menu's caption or visibility); raised on the
    // item and every ancestor.
    void structureChanged();

private:
    void updateShortcuts();
    void notifyStructure();

    Kind m_kind;
    QString m_name;
    QString m_text;
    QString m_shortcut;
    QString m_commandKey;
    bool m_autoEnable = true;
    bool m_visible = true;
    int m_index = -1;
    QPointer<QObject> m_tag;
    std::vector<Ptr> m_children;
    MenuItem *m_parent = nullptr;
    QAction *m_action = nullptr;
};

// Lines "name | caption | shortcut | auto" for the item's tree, indented by depth; for tests and
// GLARVIN_DUMP_MENUS.
QString dumpMenuTree(const MenuItem &root);
