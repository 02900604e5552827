#include "menubarview.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>

#include <algorithm>

namespace {

// Menus whose separators have room around their line: the style's own are 2 pixels high, and one
// that starts a menu (the View menu's) disappears into the menu's frame.
class MenuStyle : public QProxyStyle
{
public:
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override
    {
        QSize out = QProxyStyle::sizeFromContents(type, option, size, widget);
        const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
        if (type == CT_MenuItem && item && item->menuItemType == QStyleOptionMenuItem::Separator)
            out.setHeight(std::max(out.height(), kSeparatorHeight));
        return out;
    }

private:
    static constexpr int kSeparatorHeight = 9;
};

QStyle *menuStyle()
{
    static QPointer<MenuStyle> s_style;
    if (!s_style) {
        s_style = new MenuStyle;
        s_style->setParent(qApp);
    }
    return s_style;
}

std::function<void()> &enablingPass()
{
    static std::function<void()> s_pass;
    return s_pass;
}

} // namespace

MenuBarView::MenuBarView(std::shared_ptr<MenuItem> model, QWidget *parent)
    : QMenuBar(parent)
    , m_model(std::move(model))
{
    setNativeMenuBar(false);
    connect(m_model.get(), &MenuItem::structureChanged, this, &MenuBarView::rebuild);
    rebuild();
}

MenuBarView::~MenuBarView() = default;

void MenuBarView::setEnablingPass(std::function<void()> pass)
{
    enablingPass() = std::move(pass);
}

void MenuBarView::runEnablingPass()
{
    if (enablingPass())
        enablingPass()();
}

QMenu *MenuBarView::menuFor(const MenuItem *item) const
{
    for (const auto &[model, menu] : m_menus) {
        if (model == item)
            return menu;
    }
    return nullptr;
}

void MenuBarView::rebuild()
{
    clear();
    for (auto &entry : m_menus) {
        // A menu may be open (its enabling pass changed the model): let it finish first.
        entry.second->hide();
        entry.second->deleteLater();
    }
    m_menus.clear();
    m_separators.clear();
    for (int i = 0; i < m_model->Count(); ++i) {
        const MenuItem &item = *m_model->Item(i);
        QMenu *menu = new QMenu(item.Text(), this);
        m_menus.emplace_back(&item, menu);
        fill(menu, item);
        addMenu(menu)->setVisible(item.Visible());
    }
}

void MenuBarView::fill(QMenu *menu, const MenuItem &item)
{
    // Every separator of the model shows where the model puts it, the first item of a menu
    // included (the View menu starts with one).
    menu->setSeparatorsCollapsible(false);
    menu->setStyle(menuStyle());
    connect(menu, &QMenu::aboutToShow, menu, &MenuBarView::runEnablingPass);
    // Linux has no application menu: its items (About, Preferences) close the menu they are in.
    std::vector<const MenuItem *> plain;
    std::vector<const MenuItem *> applicationMenu;
    for (int i = 0; i < item.Count(); ++i) {
        const MenuItem *child = item.Item(i).get();
        const bool app = child->kind() == MenuItem::Kind::ApplicationMenu ||
                         child->kind() == MenuItem::Kind::Preferences;
        (app ? applicationMenu : plain).push_back(child);
    }
    // Their closing separator would end the menu here.
    while (!applicationMenu.empty() && applicationMenu.back()->isSeparator())
        applicationMenu.pop_back();
    if (!applicationMenu.empty()) {
        QAction *separator = new QAction(menu);
        separator->setSeparator(true);
        plain.push_back(nullptr);
        plain.insert(plain.end(), applicationMenu.begin(), applicationMenu.end());
        m_separators[menu] = separator;
    }
    for (const MenuItem *entry : plain) {
        if (!entry) {
            menu->addAction(m_separators[menu]);
            continue;
        }
        const MenuItem &child = *entry;
        if (child.Count() > 0) {
            QMenu *sub = menu->addMenu(child.Text());
            sub->menuAction()->setVisible(child.Visible());
            fill(sub, child);
        } else {
            menu->addAction(child.action());
        }
    }
}
