/*
 * Creates the window's toolbar and answers its callbacks. The constructor connects the toolbar's
 * three signals to the handlers, then myToolBar_Open creates it under identifier() and registers
 * each allowed identifier. As the toolbar makes each item, myToolBar_ItemCreated matches its
 * identifier ignoring case, sets its caption, help text and picture, and emits ItemCreated for the
 * four command items. A click on the promotion item goes to the upgrade offer, a function-local
 * static shared by every MainToolbar; every other click is passed on as ItemClicked.
 */
#include "maintoolbar.h"

#include "app/constants.h"
#include "app/pictures.h"
#include "framework/guard.h"
#include "framework/localized.h"
#include "imaging/cgimage.h"
#include "kit/hitoolbar.h"
#include "kit/hitoolbaritem.h"

#include <QCursor>
#include <QMainWindow>

const QString MainToolbar::kAdd = QStringLiteral("toolbar.Glarvin.Add");
const QString MainToolbar::kRemove = QStringLiteral("toolbar.Glarvin.Remove");
const QString MainToolbar::kAlignImages = QStringLiteral("toolbar.Glarvin.AlignImages");
const QString MainToolbar::kSaveHDR = QStringLiteral("toolbar.Glarvin.SaveHDR");
const QString MainToolbar::kUpgradeToPro = QStringLiteral("toolbar.Glarvin.upgradeToPro");

namespace {

// Empty until setUpgradeOffer installs a function; being static, it is shared by every toolbar and
// outlives any one window.
MainToolbar::UpgradeOffer &upgradeOffer()
{
    static MainToolbar::UpgradeOffer s_offer;
    return s_offer;
}

// Identifiers from the toolbar are matched ignoring case, so "TOOLBAR.GLARVIN.ADD" still selects
// kAdd.
bool sameIdentifier(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// A null picture gives a null image rather than an exception, so a missing resource leaves the
// item without a picture.
std::shared_ptr<CGImage> imageOf(const std::shared_ptr<QImage> &picture)
{
    return picture ? CGImage::CreateWithZvPicture(*picture, 0) : nullptr;
}

} // namespace

MainToolbar::MainToolbar(QMainWindow *window)
    : QObject(window)
    , m_window(window)
    , m_toolbar(std::make_unique<HIToolbar>())
{
    guardedConnect(m_toolbar.get(), &HIToolbar::DefaultItems, this, [this](QStringList *items) {
        myToolBar_DefaultItems(items);
    });
    // This uses a plain connect because the handler must always write *use; an exception while
    // configuring the item turns into false, refusing that item.
    connect(m_toolbar.get(), &HIToolbar::ItemCreated, this, [this](HIToolbarItem *item, bool *use) {
        *use = guardedOr(false, [this, item] { return myToolBar_ItemCreated(item); });
    });
    guardedConnect(m_toolbar.get(), &HIToolbar::ItemClicked, this, [this](const QString &id) {
        myToolBar_ItemClicked(id);
    });
    myToolBar_Open();
}

MainToolbar::~MainToolbar()
{
    // The toolbar is torn down through Destroy before the unique_ptr deletes the HIToolbar object.
    m_toolbar->Destroy();
}

QString MainToolbar::identifier()
{
    return QStringLiteral("com.quorvenix.Glarvin2.MainToolbar");
}

QStringList MainToolbar::allowedItems()
{
    return {kAdd,
            kRemove,
            HIToolbarItem::kFlexibleSpaceIdentifier(),
            kAlignImages,
            kSaveHDR,
            HIToolbarItem::kSeparatorIdentifier(),
            HIToolbarItem::kSpaceIdentifier(),
            HIToolbarItem::kCustomizeIdentifier(),
            kUpgradeToPro};
}

QStringList MainToolbar::defaultItems()
{
    // The flexible space appears twice, so the default set has seven entries from six distinct
    // identifiers.
    return {kAdd,
            kRemove,
            HIToolbarItem::kFlexibleSpaceIdentifier(),
            kAlignImages,
            kSaveHDR,
            HIToolbarItem::kFlexibleSpaceIdentifier(),
            kUpgradeToPro};
}

void MainToolbar::myToolBar_Open()
{
    // Without a toolbar the window simply has none; nothing is registered then.
    if (!m_toolbar->Create(m_window, identifier()))
        return;
    m_toolbar->setIsCustomizable(true);
    for (const QString &id : allowedItems())
        m_toolbar->RegisterToolbarItem(id);
}

void MainToolbar::myToolBar_DefaultItems(QStringList *items)
{
    *items << defaultItems();
}

bool MainToolbar::myToolBar_ItemCreated(HIToolbarItem *item)
{
    const QString id = item->Identifier();
    if (sameIdentifier(id, kAdd)) {
        item->setCaption(constants::addPhotos());
        item->setHelpTag(constants::addPhotosHelpTag());
        item->SetImage(imageOf(ImageAdd()));
    } else if (sameIdentifier(id, kRemove)) {
        item->setCaption(constants::removePhotos());
        item->setHelpTag(constants::removePhotosHelpTag());
        item->SetImage(imageOf(ImageRemove()));
    } else if (sameIdentifier(id, kAlignImages)) {
        item->setCaption(constants::alignImages());
        item->SetImage(imageOf(alignImagesIcon()));
    } else if (sameIdentifier(id, kSaveHDR)) {
        item->setCaption(constants::savePhotos());
        item->setHelpTag(constants::savePhotosHelpTag());
        // Unlike the other items, the save item's picture comes from SetImageFromIcon rather than
        // from one of the bundled pictures.
        item->SetImageFromIcon(QStringLiteral("macs"), QStringLiteral("flpy"));
    } else if (sameIdentifier(id, kUpgradeToPro)) {
        item->setCaption(kUpgradeToProCaption());
        item->setHelpTag(kUpgradeToProHelpTag());
        item->SetImage(imageOf(UpgradeToPro()));
        // This returns before the emit, so the window never gets ItemCreated for the promotion
        // item and never sets its enabled state.
        return true;
    } else {
        // Spaces, separators, the customise item and any unknown identifier are reported as not
        // handled here.
        return false;
    }
    emit ItemCreated(item, id);
    return true;
}

void MainToolbar::myToolBar_ItemClicked(const QString &id)
{
    if (sameIdentifier(id, kUpgradeToPro)) {
        // With no offer installed, the click does nothing; it is never passed on as ItemClicked.
        if (upgradeOffer())
            upgradeOffer()(m_window->geometry(), QCursor::pos());
        return;
    }
    emit ItemClicked(id);
}

std::shared_ptr<HIToolbarItem> MainToolbar::Item(const QString &id) const
{
    return m_toolbar->Item(id);
}

void MainToolbar::customize()
{
    m_toolbar->ShowCustomizationSheet();
}

void MainToolbar::fill()
{
    // The first read of the items makes them.
    m_toolbar->Items();
}

MainToolbar::UpgradeOffer MainToolbar::setUpgradeOffer(UpgradeOffer offer)
{
    // Returns the previous offer, so a caller can put it back later; passing an empty function
    // removes the offer.
    return std::exchange(upgradeOffer(), std::move(offer));
}

// Defines the localized text accessors, looked up under "MainToolbar.<name>" and falling back to
// the English text given.
#define GLARVIN_MAINTOOLBAR_TEXT(name, english)                                                    \
    GLARVIN_LOCALIZED_TEXT(MainToolbar, "MainToolbar", name, english)

GLARVIN_MAINTOOLBAR_TEXT(kUpgradeToProCaption, QStringLiteral("Upgrade to Glarvin Pro"))
GLARVIN_MAINTOOLBAR_TEXT(kUpgradeToProHelpTag,
                         QStringLiteral("Information on Quorvenix's Glarvin Pro"))

#undef GLARVIN_MAINTOOLBAR_TEXT
