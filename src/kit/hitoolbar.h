#pragma once

#include "kit/hitoolbaritem.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <memory>

class CFString;
class Dictionary;

// A window's customisable toolbar. Create attaches it to a main window (icon above text, fixed
// at the top); the owner declares the identifiers the user may put in it (RegisterToolbarItem),
// answers the default set (DefaultItems), configures each item as it is made (ItemCreated) and acts
// on clicks (ItemClicked). The user's arrangement is saved in the preference domain under the
// toolbar's identifier and comes back at the next start; the preferences are flushed after Create
// and in Destroy. A failing service call raises Error(status) and the operation answers its
// neutral result. Events are raised synchronously. GUI thread only.
class HIToolbar : public QObject
{
    Q_OBJECT
public:
    explicit HIToolbar(QObject *parent = nullptr);
    ~HIToolbar() override;

    static int32_t kAutoSavesConfig() { return 1; }
    static int32_t kIsConfigurable() { return 2; }

    // Creates the toolbar with the identifier, joins the registry and attaches it to window (which
    // must be a QMainWindow), shown. True when every step succeeded; a failed step stops there
    // without undoing the earlier ones.
    bool Create(QWidget *window, const QString &identifier);
    // Flushes the preferences and leaves the registry; the toolbar stays in its window.
    void Destroy();

    int32_t Handle() const { return pHandle; }
    QWidget *Parent() const { return pWindow; }
    // Nil after a failure.
    std::shared_ptr<CFString> Identifier();

    int32_t DisplayMode();
    void setDisplayMode(int32_t mode);
    int32_t DisplaySize();
    void setDisplaySize(int32_t size);
    bool IsCustomizable();
    void setIsCustomizable(bool customizable);
    bool Visible() const;
    void setVisible(bool visible);

    // The allowed identifiers, in registration order, no two equal ignoring case. These work
    // before Create.
    void RegisterToolbarItem(const QString &identifier);
    int32_t IndexOf(const QString &identifier) const;
    int32_t Count() const { return int32_t(pIdentifiers.size()); }
    // The registered identifier at a 0-based index within 0 .. Count - 1.
    QString Item(int32_t index) const;

    QStringList GetDefaultItems();
    bool CreateItem(HIToolbarItem *item);
    void ClickItem(const QString &identifier);
    // 5 ItemAdded, 6 ItemRemoved, 7 DisplayModeChanged, 8 DisplaySizeChanged, 9 LayoutChanged;
    // any other kind raises nothing.
    void TriggerEvent(int32_t kind);
    void HandleError(int32_t err);

    // The toolbar's items in order; empty when they cannot be read.
    QList<std::shared_ptr<HIToolbarItem>> Items() const;
    // The first item with the identifier (ignoring case); nil when the toolbar holds none.
    std::shared_ptr<HIToolbarItem> Item(const QString &identifier) const;
    void AppendItem(const QString &identifier);
    void InsertItem(int32_t index, const QString &identifier);
    void RemoveItem(int32_t index);
    // Opens the customise sheet on the toolbar's window.
    void ShowCustomizationSheet();

    // False disables every item and the customisation, keeping a record of each item's state;
    // True puts the record back (nothing without one). There is no getter.
    void setEnabled(bool value);
    // Raises EnableToolItem for each item in order.
    void UpdateEnabled();

public slots:
    // View > Customize Toolbar... when the window passes it on.
    void customizeToolbar();

signals:
    // Append the identifiers of the default set, in toolbar order.
    void DefaultItems(QStringList *items);
    // Configure the item; set *use to true to have it used.
    void ItemCreated(HIToolbarItem *item, bool *use);
    void Error(int32_t err);
    void ItemClicked(const QString &identifier);
    void DisplayModeChanged();
    void DisplaySizeChanged();
    void LayoutChanged();
    void ItemAdded();
    void ItemRemoved();
    // Set the item's enabled state.
    void EnableToolItem(HIToolbarItem *item);

private:
    bool InstallCarbonEventsHandler();
    bool report(int32_t status);

    int32_t pHandle = 0;
    QPointer<QWidget> pWindow;
    QStringList pIdentifiers;
    std::shared_ptr<Dictionary> lastEnabled;
};
