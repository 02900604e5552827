#pragma once

#include "kit/toolbarservice.h"

#include <QHash>
#include <QToolBar>

class QAction;

// The toolbar as it shows in its main window: one button per item (icon above its label unless
// the toolbar's display mode says otherwise), separators and spaces, fixed at the window's top.
// It follows the toolbar service's arrangement: rebuilt when the arrangement changes, one button
// updated when its item changes.
class ToolbarView : public QToolBar
{
    Q_OBJECT
public:
    ToolbarView(ToolbarService::Ref toolbar, QWidget *parent);

    ToolbarService::Ref toolbar() const { return m_toolbar; }
    void rebuild();
    void refreshItem(ToolbarService::Ref item);
    // The button action of an item in the toolbar; nullptr for separators, spaces and items not in
    // it.
    QAction *actionOf(ToolbarService::Ref item) const { return m_actions.value(item); }

public slots:
    // The View menu's Customize Toolbar... when the window does not answer it itself.
    void customizeToolbar();

protected:
    void showEvent(QShowEvent *event) override;

private:
    ToolbarService::Ref m_toolbar;
    QHash<ToolbarService::Ref, QAction *> m_actions;
};
