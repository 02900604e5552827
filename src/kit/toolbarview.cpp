#include "toolbarview.h"

#include "framework/guard.h"

#include <QAction>
#include <QWidget>

namespace {

constexpr int kNormalIconSize = 32;
constexpr int kSmallIconSize = 24;
constexpr int kSpaceWidth = 24;

void applyFacts(QAction *action, const ToolbarService::ItemFacts &facts)
{
    action->setText(facts.label);
    // The button shows the label as given, as the customise sheet does: an action's own button
    // text would drop a trailing "...".
    action->setIconText(facts.label);
    action->setIcon(facts.icon);
    action->setToolTip(facts.hasShortHelp && !facts.shortHelp.isEmpty() ? facts.shortHelp
                                                                        : facts.label);
    action->setStatusTip(facts.hasLongHelp ? facts.longHelp : facts.shortHelp);
    action->setEnabled(facts.enabled);
    action->setCheckable(facts.attributes & ToolbarService::kItemSelected);
    action->setChecked(facts.attributes & ToolbarService::kItemSelected);
}

} // namespace

ToolbarView::ToolbarView(ToolbarService::Ref toolbar, QWidget *parent)
    : QToolBar(parent)
    , m_toolbar(toolbar)
{
    setObjectName(QStringLiteral("ToolbarView"));
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setIconSize(QSize(kNormalIconSize, kNormalIconSize));
    // The main window's right-click menu lists its toolbars by title to hide them; this one has
    // no title and is shown and hidden through the View menu, so it stays out of that menu (which
    // then, being empty, does not open).
    toggleViewAction()->setVisible(false);
}

void ToolbarView::rebuild()
{
    // Reading the items first: the first read fills the toolbar, which rebuilds this view itself.
    QList<ToolbarService::Ref> items;
    ToolbarService::CopyToolbarItems(m_toolbar, &items);
    clear();
    m_actions.clear();
    int32_t mode = ToolbarService::kModeDefault;
    int32_t size = ToolbarService::kSizeDefault;
    ToolbarService::GetDisplayMode(m_toolbar, &mode);
    ToolbarService::GetDisplaySize(m_toolbar, &size);
    setToolButtonStyle(mode == ToolbarService::kModeIconOnly    ? Qt::ToolButtonIconOnly
                       : mode == ToolbarService::kModeLabelOnly ? Qt::ToolButtonTextOnly
                                                                : Qt::ToolButtonTextUnderIcon);
    const int side = size == ToolbarService::kSizeSmall ? kSmallIconSize : kNormalIconSize;
    setIconSize(QSize(side, side));

    for (ToolbarService::Ref item : items) {
        const ToolbarService::ItemFacts facts = ToolbarService::itemFacts(item);
        if (facts.identifier == QLatin1String(ToolbarService::kSeparatorIdentifier)) {
            addSeparator();
        } else if (facts.identifier == QLatin1String(ToolbarService::kSpaceIdentifier)) {
            auto *space = new QWidget(this);
            space->setFixedWidth(kSpaceWidth);
            addWidget(space);
        } else if (facts.identifier == QLatin1String(ToolbarService::kFlexibleSpaceIdentifier)) {
            auto *space = new QWidget(this);
            space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            addWidget(space);
        } else {
            QAction *action = addAction(QString());
            action->setData(item);
            applyFacts(action, facts);
            guardedConnect(action, &QAction::triggered, this, [item] {
                ToolbarService::performItemAction(item);
            });
            m_actions.insert(item, action);
        }
    }
}

void ToolbarView::refreshItem(ToolbarService::Ref item)
{
    if (QAction *action = m_actions.value(item))
        applyFacts(action, ToolbarService::itemFacts(item));
}

void ToolbarView::customizeToolbar()
{
    guarded([this] {
        uint32_t attributes = 0;
        ToolbarService::GetToolbarAttributes(m_toolbar, &attributes);
        if (attributes & ToolbarService::kIsConfigurableAttribute)
            ToolbarService::showCustomizeDialog(m_toolbar);
    });
}

void ToolbarView::showEvent(QShowEvent *event)
{
    // The first showing fills the toolbar; a toolbar filled before it had a window is drawn now.
    guarded([this] { rebuild(); });
    QToolBar::showEvent(event);
}
