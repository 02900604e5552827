#pragma once

#include "app/menuitem.h"

#include <QMenuBar>

#include <functional>
#include <map>
#include <memory>

class QMenu;

// A window's own rendering of the application's menu model: one QMenu per top-level item, the
// shared QActions of the commands inside. Rebuilt whenever the model's structure changes. Before a
// menu shows, the enabling pass installed with setEnablingPass() runs.
class MenuBarView : public QMenuBar
{
    Q_OBJECT
public:
    explicit MenuBarView(std::shared_ptr<MenuItem> model, QWidget *parent = nullptr);
    ~MenuBarView() override;

    const std::shared_ptr<MenuItem> &model() const { return m_model; }

    // The menu rendered for a top-level item of the model, or nullptr.
    QMenu *menuFor(const MenuItem *item) const;

    static void setEnablingPass(std::function<void()> pass);
    static void runEnablingPass();

private:
    void rebuild();
    void fill(QMenu *menu, const MenuItem &item);

    std::shared_ptr<MenuItem> m_model;
    std::vector<std::pair<const MenuItem *, QMenu *>> m_menus;
    std::map<QMenu *, QAction *> m_separators;
};
