#pragma once

#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QToolBar>

class QAction;

// The main window's toolbar: the items the user may place (their identifiers registered in
// order), the default set, and each own item's caption, help text, picture and first enabled
// state. Clicks are raised as ItemClicked with the item's identifier.
class MainToolbar : public QToolBar
{
    Q_OBJECT
public:
    static const QString kAdd;
    static const QString kRemove;
    static const QString kAlignImages;
    static const QString kSaveHDR;
    static const QString kUpgradeToPro;
    static const QString kFlexibleSpace;
    static const QString kSeparator;
    static const QString kSpace;
    static const QString kCustomize;

    explicit MainToolbar(QWidget *parent = nullptr);

    // The toolbar's identifier (the maker's reversed domain, then ".Glarvin2.MainToolbar").
    static QString identifier();
    // The nine identifiers the user may place, in the order they are offered.
    static QStringList allowedItems();
    // The seven items of the default set, left to right.
    static QStringList defaultItems();

    // Builds the items for the identifiers, left to right. `enabledOnCreation` answers, per own
    // item, its enabled state when it is made (Remove, AlignImages, SaveHDR).
    void setItems(const QStringList &identifiers);
    QStringList items() const { return m_order; }

    // The item now in the toolbar with that identifier (ignoring case); nullptr when there is none.
    QAction *Item(const QString &identifier) const;

signals:
    void ItemClicked(const QString &identifier);
    // Raised when an own item is made, so the window sets its first enabled state.
    void ItemCreated(QAction *item, const QString &identifier);

private:
    QAction *makeOwnItem(const QString &identifier);

    QStringList m_order;
    QHash<QString, QPointer<QAction>> m_items;
};
