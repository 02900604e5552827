/*
 * Gives the main window's photo list its look and its signals. A private delegate asks the model,
 * when it is a PhotoDocument, for each row's thumbnail and name and hands them to
 * PhotoListPainter. The view turns plain Backspace, the context-menu gesture, selection changes
 * and Edit > Copy into signals for its owner. Selection queries go through the selection model, so
 * they answer -1 or an empty list when there is none. The Backspace and selection signals are
 * emitted through guarded.
 */
#include "copylistbox.h"

#include "document/photodocument.h"
#include "document/photolistpainter.h"

#include "framework/guard.h"
#include "framework/localized.h"
#include "imaging/cgimage.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>

namespace {

class PhotoListDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        // Only a PhotoDocument model gets its rows drawn; with any other model the delegate paints
        // nothing.
        auto *document = qobject_cast<const PhotoDocument *>(index.model());
        if (!document)
            return;
        PhotoListPainter::paint(*painter,
                                option.rect,
                                document->thumbnail(index.row()),
                                document->name(index.row()),
                                option.state.testFlag(QStyle::State_Selected),
                                option.palette.color(QPalette::Highlight));
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        // Every row has the painter's fixed height and the view's width, which agrees with
        // setUniformItemSizes in the constructor, where the view takes one row's size for all.
        return QSize(option.rect.width(), PhotoListPainter::kRowHeight);
    }
};

} // namespace

CopyListBox::CopyListBox(QWidget *parent)
    : QListView(parent)
{
    setItemDelegate(new PhotoListDelegate(this));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setUniformItemSizes(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setDragEnabled(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    // The view's base colour is set to the painter's background, so the empty area below the last
    // row matches the rows.
    QPalette p = palette();
    p.setColor(QPalette::Base, PhotoListPainter::background());
    setPalette(p);
    setToolTip(kHelpTag());
}

QList<int> CopyListBox::selectedRows() const
{
    QList<int> rows;
    if (!selectionModel())
        return rows;
    for (const QModelIndex &index : selectionModel()->selectedRows())
        rows << index.row();
    // The selection model lists rows in selection order, not row order; sorting gives the
    // ascending list the header promises.
    std::sort(rows.begin(), rows.end());
    return rows;
}

int CopyListBox::ListIndex() const
{
    if (!selectionModel() || !selectionModel()->hasSelection())
        return -1;
    // The current row wins when it is itself selected; otherwise the lowest selected row does.
    // Rows 2 and 5 selected with row 7 current give 2.
    const QModelIndex current = currentIndex();
    if (current.isValid() && selectionModel()->isSelected(current))
        return current.row();
    const QList<int> rows = selectedRows();
    return rows.isEmpty() ? -1 : rows.first();
}

int CopyListBox::SelCount() const
{
    return int(selectedRows().size());
}

bool CopyListBox::_EditCopy_Action()
{
    emit Copy();
    return true;
}

void CopyListBox::keyPressEvent(QKeyEvent *event)
{
    // Only Backspace with no modifier emits backspacePressed. The base handler runs afterwards in
    // every case, so the key keeps its usual effect on the view.
    if (event->key() == Qt::Key_Backspace && event->modifiers() == Qt::NoModifier)
        guarded([this] { emit backspacePressed(); });
    QListView::keyPressEvent(event);
}

void CopyListBox::contextMenuEvent(QContextMenuEvent *event)
{
    emit contextMenuAt(event->globalPos());
    // Accepting the event keeps it from going on to the parent widget.
    event->accept();
}

void CopyListBox::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    // The base class runs first so the selection model is up to date when listeners read it.
    QListView::selectionChanged(selected, deselected);
    guarded([this] { emit selectionChangedByUser(); });
}

#define GLARVIN_COPYLISTBOX_TEXT(name, english)                                                    \
    GLARVIN_LOCALIZED_TEXT(CopyListBox, "CopyListBox", name, english)

GLARVIN_COPYLISTBOX_TEXT(
    kHelpTag, QStringLiteral("Displays which photos are used in the current HDR. Hold down the "
                             "option key while dragging in images to add them to the list."))

#undef GLARVIN_COPYLISTBOX_TEXT
