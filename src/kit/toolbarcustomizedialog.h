#pragma once

#include "kit/toolbarservice.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QListWidget;
class QPushButton;

// The toolbar's customise sheet: the items the toolbar allows in a palette, the toolbar's current
// arrangement in a strip. Dragging from the palette into the strip adds an item where it is
// dropped; dragging within the strip reorders; dragging out of the strip onto the palette, or
// Delete, removes one. "Use Default Set" puts the default arrangement back; "Show" picks icon and
// text, icon only or text only; "Use Small Size" the smaller icons. Every change applies to the
// toolbar at once; Done closes the sheet.
class ToolbarCustomizeDialog : public QDialog
{
    Q_OBJECT
public:
    ToolbarCustomizeDialog(ToolbarService::Ref toolbar, QWidget *window);

    // The palette and strip list the identifiers of their entries (Qt::UserRole).
    QListWidget *palette() const { return m_palette; }
    QListWidget *strip() const { return m_strip; }
    QComboBox *showMode() const { return m_mode; }
    QCheckBox *smallSize() const { return m_small; }
    QPushButton *defaultSetButton() const { return m_defaults; }
    QPushButton *doneButton() const { return m_done; }

    // Shows the toolbar's arrangement again (after any change).
    void reload();

    // The mime types of the drags: an identifier from the palette, an index from the strip.
    static const char kIdentifierMime[];
    static const char kIndexMime[];

private:
    void fillPalette();

    ToolbarService::Ref m_toolbar;
    QListWidget *m_palette;
    QListWidget *m_strip;
    QComboBox *m_mode;
    QCheckBox *m_small;
    QPushButton *m_defaults;
    QPushButton *m_done;
    bool m_reloading = false;
};
