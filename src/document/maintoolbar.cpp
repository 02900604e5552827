#include "maintoolbar.h"

#include "app/constants.h"
#include "app/pictures.h"

#include "framework/guard.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QStyle>

const QString MainToolbar::kAdd = QStringLiteral("toolbar.Glarvin.Add");
const QString MainToolbar::kRemove = QStringLiteral("toolbar.Glarvin.Remove");
const QString MainToolbar::kAlignImages = QStringLiteral("toolbar.Glarvin.AlignImages");
const QString MainToolbar::kSaveHDR = QStringLiteral("toolbar.Glarvin.SaveHDR");
const QString MainToolbar::kUpgradeToPro = QStringLiteral("toolbar.Glarvin.upgradeToPro");
const QString MainToolbar::kFlexibleSpace =
    QStringLiteral("com.apple.hitoolbox.toolbar.flexiblespace");
const QString MainToolbar::kSeparator = QStringLiteral("com.apple.hitoolbox.toolbar.separator");
const QString MainToolbar::kSpace = QStringLiteral("com.apple.hitoolbox.toolbar.space");
const QString MainToolbar::kCustomize = QStringLiteral("com.apple.hitoolbox.toolbar.customize");

namespace {

QIcon iconOf(const std::shared_ptr<QImage> &picture)
{
    return picture ? QIcon(QPixmap::fromImage(*picture)) : QIcon();
}

} // namespace

MainToolbar::MainToolbar(QWidget *parent)
    : QToolBar(parent)
{
    setObjectName(identifier());
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setIconSize(QSize(32, 32));
    setContextMenuPolicy(Qt::PreventContextMenu);
}

QString MainToolbar::identifier()
{
    return QStringLiteral("com.quorvenix.Glarvin2.MainToolbar");
}

QStringList MainToolbar::allowedItems()
{
    return {kAdd, kRemove, kFlexibleSpace, kAlignImages, kSaveHDR, kSeparator, kSpace, kCustomize,
            kUpgradeToPro};
}

QStringList MainToolbar::defaultItems()
{
    return {kAdd, kRemove, kFlexibleSpace, kAlignImages, kSaveHDR, kFlexibleSpace, kUpgradeToPro};
}

QAction *MainToolbar::makeOwnItem(const QString &id)
{
    auto *item = new QAction(this);
    if (id == kAdd) {
        item->setText(constants::addPhotos());
        item->setToolTip(constants::addPhotosHelpTag());
        item->setIcon(iconOf(ImageAdd()));
    } else if (id == kRemove) {
        item->setText(constants::removePhotos());
        item->setToolTip(constants::removePhotosHelpTag());
        item->setIcon(iconOf(ImageRemove()));
    } else if (id == kAlignImages) {
        item->setText(constants::alignImages());
        item->setIcon(iconOf(alignImagesIcon()));
    } else if (id == kSaveHDR) {
        item->setText(constants::savePhotos());
        item->setToolTip(constants::savePhotosHelpTag());
        item->setIcon(QIcon::fromTheme(QStringLiteral("document-save"),
                                       qApp->style()->standardIcon(QStyle::SP_DialogSaveButton)));
    } else if (id == kUpgradeToPro) {
        item->setText(QStringLiteral("Upgrade to Glarvin Pro"));
        item->setToolTip(QStringLiteral("Information on Quorvenix's Glarvin Pro"));
        item->setIcon(iconOf(UpgradeToPro()));
    } else {
        delete item;
        return nullptr;
    }
    // Captions come from translations and file names never: still, "&" is no mnemonic here.
    item->setIconText(item->text());
    connect(item, &QAction::triggered, this, [this, id] {
        guarded([this, &id] { emit ItemClicked(id); });
    });
    emit ItemCreated(item, id);
    return item;
}

void MainToolbar::setItems(const QStringList &identifiers)
{
    clear();
    m_items.clear();
    m_order = identifiers;
    for (const QString &id : identifiers) {
        if (id == kFlexibleSpace) {
            auto *spacer = new QWidget(this);
            spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            addWidget(spacer);
        } else if (id == kSpace) {
            auto *spacer = new QWidget(this);
            spacer->setFixedWidth(32);
            addWidget(spacer);
        } else if (id == kSeparator) {
            addSeparator();
        } else if (id == kCustomize) {
            // The customise item has no command of its own here yet.
            continue;
        } else if (QAction *item = makeOwnItem(id)) {
            addAction(item);
            m_items.insert(id.toLower(), item);
        }
    }
}

QAction *MainToolbar::Item(const QString &id) const
{
    return m_items.value(id.toLower()).data();
}
