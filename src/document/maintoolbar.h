#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QStringList>

#include <functional>
#include <memory>

class HIToolbar;
class HIToolbarItem;
class QMainWindow;

// The main window's side of its customisable toolbar: it creates the toolbar, registers the nine
// identifiers the user may place, answers the default set, configures the five own items (caption,
// help text, picture) as the toolbar makes them and passes clicks on as ItemClicked. The user's
// arrangement is kept by the toolbar under identifier().
class MainToolbar : public QObject
{
    Q_OBJECT
public:
    static const QString kAdd;
    static const QString kRemove;
    static const QString kAlignImages;
    static const QString kSaveHDR;
    static const QString kUpgradeToPro;

    // --- texts (looked up under "MainToolbar.<name>")
    static QString kUpgradeToProCaption(const QString &language = QString());
    static QString kUpgradeToProHelpTag(const QString &language = QString());

    explicit MainToolbar(QMainWindow *window);
    ~MainToolbar() override;

    // The maker's reversed domain, then ".Glarvin2.MainToolbar".
    static QString identifier();
    // The nine identifiers the user may place, in the order they are offered.
    static QStringList allowedItems();
    // The seven items of the default set, left to right.
    static QStringList defaultItems();

    HIToolbar &toolbar() const { return *m_toolbar; }
    // The item now in the toolbar with that identifier (ignoring case); nil when the user took it
    // out.
    std::shared_ptr<HIToolbarItem> Item(const QString &identifier) const;
    // Shows the customise sheet.
    void customize();
    // Makes the items now rather than at the toolbar's first showing, so that the window can be
    // sized with the toolbar at its real height.
    void fill();

    // What a click on the promotion item shows: the window that offers the paid edition installs
    // it (it is given the main window's frame and the mouse, both in screen coordinates).
    using UpgradeOffer = std::function<void(const QRect &windowFrame, const QPoint &mouse)>;
    static UpgradeOffer setUpgradeOffer(UpgradeOffer offer);

signals:
    void ItemClicked(const QString &identifier);
    // An own item was made (on the toolbar or in the customise sheet): the window sets its first
    // enabled state.
    void ItemCreated(HIToolbarItem *item, const QString &identifier);

private:
    void myToolBar_Open();
    void myToolBar_DefaultItems(QStringList *items);
    bool myToolBar_ItemCreated(HIToolbarItem *item);
    void myToolBar_ItemClicked(const QString &identifier);

    QMainWindow *m_window;
    std::unique_ptr<HIToolbar> m_toolbar;
};
