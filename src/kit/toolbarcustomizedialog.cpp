/*
 * Builds the customise sheet from two list widgets that carry drags as mime data: the palette
 * offers identifiers and the strip offers row indices. Neither list edits its own rows. Every drop
 * or key press becomes a ToolbarService call, and the service's refresh then calls reload() on the
 * sheet it opened, so the strip is always rebuilt from the toolbar's item list. The palette is
 * filled once, at construction, from the toolbar's allowed identifiers; a sample item is made and
 * thrown away for each one, only to read its label and picture. The show-mode box and the
 * small-size check write straight to the toolbar, except while reload() is setting them.
 */
#include "toolbarcustomizedialog.h"

#include "framework/guard.h"
#include "framework/nestedloop.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

// Carries a palette entry's identifier as UTF-8 bytes; the strip takes it as an insertion, and the
// palette refuses it.
const char ToolbarCustomizeDialog::kIdentifierMime[] = "application/x-glarvin-toolbar-identifier";
// Carries a strip row as decimal text, for example "2"; the strip reads it as a move and the
// palette reads it as a removal.
const char ToolbarCustomizeDialog::kIndexMime[] = "application/x-glarvin-toolbar-index";

namespace {

// Side in pixels of both the list icons and the pictures drawn below.
constexpr int kIconSide = 32;

// Pictures for the items that have none of their own: a bar, an empty box, a box with arrows.
QIcon standardPicture(const QString &identifier, const QPalette &palette)
{
    // The picture is drawn on a transparent 32-pixel square. The half-pixel rectangle origins put
    // the 1-pixel dashed outlines on pixel centres, so antialiasing keeps them sharp.
    QPixmap pixmap(kIconSide, kIconSide);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(palette.color(QPalette::Mid), 1, Qt::DashLine));
    // Separator: a solid 2-pixel vertical line down the middle, at x = 16 from y = 3 to y = 29.
    if (identifier == QLatin1String(ToolbarService::kSeparatorIdentifier)) {
        p.setPen(QPen(palette.color(QPalette::Dark), 2));
        p.drawLine(kIconSide / 2, 3, kIconSide / 2, kIconSide - 3);
    } else if (identifier == QLatin1String(ToolbarService::kSpaceIdentifier)) {
        // Space: a dashed box 19 pixels wide and 15 high, centred in the square.
        p.drawRect(QRectF(6.5, 8.5, kIconSide - 13, kIconSide - 17));
    } else {
        // Any other identifier, the flexible space among them, gets a box nearly as wide as the
        // square, with a double-headed arrow along its middle at y = 16.
        p.drawRect(QRectF(1.5, 8.5, kIconSide - 3, kIconSide - 17));
        p.setPen(QPen(palette.color(QPalette::Dark), 1.5));
        const double y = kIconSide / 2.0;
        p.drawLine(QPointF(5, y), QPointF(kIconSide - 5, y));
        p.drawLine(QPointF(5, y), QPointF(9, y - 3));
        p.drawLine(QPointF(5, y), QPointF(9, y + 3));
        p.drawLine(QPointF(kIconSide - 5, y), QPointF(kIconSide - 9, y - 3));
        p.drawLine(QPointF(kIconSide - 5, y), QPointF(kIconSide - 9, y + 3));
    }
    return QIcon(pixmap);
}

QListWidgetItem *entryFor(const ToolbarService::ItemFacts &facts, const QPalette &palette)
{
    auto *entry = new QListWidgetItem;
    // An item with no label shows its identifier, and one with no icon gets a drawn picture, so no
    // entry is blank.
    entry->setText(facts.label.isEmpty() ? facts.identifier : facts.label);
    entry->setIcon(facts.icon.isNull() ? standardPicture(facts.identifier, palette) : facts.icon);
    // The palette's mime data reads the identifier back from this role.
    entry->setData(Qt::UserRole, facts.identifier);
    entry->setToolTip(facts.shortHelp);
    entry->setTextAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    return entry;
}

void setUpIconList(QListWidget *list)
{
    list->setViewMode(QListView::IconMode);
    list->setIconSize(QSize(kIconSide, kIconSide));
    list->setMovement(QListView::Static);
    list->setResizeMode(QListView::Adjust);
    // Each cell is 116 by 84 pixels, room for the 32-pixel icon with wrapped text under it.
    list->setGridSize(QSize(116, 84));
    list->setWordWrap(true);
    // Static entries; the drags are ours (setMovement would turn them off again).
    list->setDragEnabled(true);
    list->setAcceptDrops(true);
    list->viewport()->setAcceptDrops(true);
    list->setDropIndicatorShown(true);
    list->setDragDropMode(QAbstractItemView::DragDrop);
    // Copy is the default drop action, so a drop never asks the source view to delete its row.
    list->setDefaultDropAction(Qt::CopyAction);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
}

// Starts the drag of the current entry with the list's own mime data. The drop target does the
// work (through the toolbar service, which redraws both lists), so the source removes nothing
// whatever the drop answers.
void startEntryDrag(QListWidget *list, QMimeData *mime)
{
    // With no current entry or no mime data there is nothing to drag; the mime data is freed here
    // because no drag takes it over.
    QListWidgetItem *entry = list->currentItem();
    if (!entry || !mime) {
        delete mime;
        return;
    }
    auto *drag = new QDrag(list);
    drag->setMimeData(mime);
    drag->setPixmap(entry->icon().pixmap(list->iconSize()));
    const framework::NestedLoop loop;
    // Blocks until the drop ends. Its answer is not used, because the target has already changed
    // the toolbar.
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
}

// The palette: drags out identifiers; takes strip entries back, which removes them.
class PaletteList : public QListWidget
{
public:
    // Wraps left to right like a grid, unlike the single-row strip.
    explicit PaletteList(ToolbarService::Ref toolbar)
        : m_toolbar(toolbar)
    {
        setUpIconList(this);
        setWrapping(true);
        setFlow(QListView::LeftToRight);
    }

protected:
    QStringList mimeTypes() const override
    {
        return {QString::fromLatin1(ToolbarCustomizeDialog::kIdentifierMime)};
    }

    QMimeData *mimeData(const QList<QListWidgetItem *> &items) const override
    {
        // Only the first entry is encoded; with single selection there is never more than one.
        if (items.isEmpty())
            return nullptr;
        auto *mime = new QMimeData;
        mime->setData(QString::fromLatin1(ToolbarCustomizeDialog::kIdentifierMime),
                      items.first()->data(Qt::UserRole).toString().toUtf8());
        return mime;
    }

    void startDrag(Qt::DropActions) override
    {
        // The mime data is built from the current entry, and the offered actions are ignored.
        startEntryDrag(this, currentItem() ? mimeData({currentItem()}) : nullptr);
    }

    // Only drags that carry a strip index are taken, so palette entries cannot be dropped back
    // onto the palette.
    void dragEnterEvent(QDragEnterEvent *event) override { acceptIndex(event); }
    void dragMoveEvent(QDragMoveEvent *event) override { acceptIndex(event); }

    void dropEvent(QDropEvent *event) override
    {
        const QByteArray index =
            event->mimeData()->data(QString::fromLatin1(ToolbarCustomizeDialog::kIndexMime));
        // An empty index means the drag did not come from the strip. Otherwise the text is parsed
        // and that toolbar slot removed; the service refuses items marked kItemCantBeRemoved.
        if (index.isEmpty()) {
            event->ignore();
            return;
        }
        guarded([&] { ToolbarService::removeItem(m_toolbar, index.toInt()); });
        // The copy answer keeps the strip from deleting the row itself; the service's refresh
        // redraws the strip.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }

private:
    template<typename E> void acceptIndex(E *event)
    {
        if (event->mimeData()->hasFormat(QString::fromLatin1(ToolbarCustomizeDialog::kIndexMime)))
            event->accept();
        else
            event->ignore();
    }

    ToolbarService::Ref m_toolbar;
};

// The strip: the toolbar's arrangement in order; reorders, adds from the palette, removes.
class StripList : public QListWidget
{
public:
    explicit StripList(ToolbarService::Ref toolbar)
        : m_toolbar(toolbar)
    {
        // A single non-wrapping row of fixed height that scrolls sideways, listing the toolbar's
        // items in the toolbar's order.
        setUpIconList(this);
        setWrapping(false);
        setFlow(QListView::LeftToRight);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setFixedHeight(108);
    }

protected:
    QStringList mimeTypes() const override
    {
        return {QString::fromLatin1(ToolbarCustomizeDialog::kIndexMime),
                QString::fromLatin1(ToolbarCustomizeDialog::kIdentifierMime)};
    }

    QMimeData *mimeData(const QList<QListWidgetItem *> &items) const override
    {
        if (items.isEmpty())
            return nullptr;
        auto *mime = new QMimeData;
        mime->setData(QString::fromLatin1(ToolbarCustomizeDialog::kIndexMime),
                      QByteArray::number(row(items.first())));
        return mime;
    }

    void startDrag(Qt::DropActions) override
    {
        startEntryDrag(this, currentItem() ? mimeData({currentItem()}) : nullptr);
    }

    void dragEnterEvent(QDragEnterEvent *event) override { acceptOurs(event); }
    void dragMoveEvent(QDragMoveEvent *event) override { acceptOurs(event); }

    void dropEvent(QDropEvent *event) override
    {
        const QMimeData *mime = event->mimeData();
        // The insertion slot is worked out from the drop point before anything changes.
        const int at = dropIndex(event->position().toPoint());
        const QByteArray index =
            mime->data(QString::fromLatin1(ToolbarCustomizeDialog::kIndexMime));
        const QByteArray identifier =
            mime->data(QString::fromLatin1(ToolbarCustomizeDialog::kIdentifierMime));
        bool done = false;
        guarded([&] {
            // A strip index means a move; failing that, a palette identifier means an insertion.
            if (!index.isEmpty()) {
                const int from = index.toInt();
                // Taking the item out of its old slot shifts the later slots down by one, hence at
                // - 1 when dropping after the source. With A B C D, dragging A (from 0) onto D's
                // left half gives at 3 and a target of 2, so the strip becomes B C A D.
                done = ToolbarService::moveItem(m_toolbar, from, at > from ? at - 1 : at);
            } else if (!identifier.isEmpty()) {
                done =
                    ToolbarService::insertIdentifier(m_toolbar, QString::fromUtf8(identifier), at);
            }
        });
        // A failed or refused change leaves the drop ignored.
        if (!done) {
            event->ignore();
            return;
        }
        // The toolbar has changed the strip itself; the view must not move anything.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        // Delete or Backspace removes the current row's item from the toolbar through the service;
        // other keys go to the list as usual.
        if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) &&
            currentRow() >= 0) {
            const int index = currentRow();
            guarded([&] { ToolbarService::removeItem(m_toolbar, index); });
            return;
        }
        QListWidget::keyPressEvent(event);
    }

private:
    template<typename E> void acceptOurs(E *event)
    {
        const QMimeData *mime = event->mimeData();
        if (mime->hasFormat(QString::fromLatin1(ToolbarCustomizeDialog::kIndexMime)) ||
            mime->hasFormat(QString::fromLatin1(ToolbarCustomizeDialog::kIdentifierMime))) {
            // Both kinds of drag are answered as copies, so Qt never removes an entry on the
            // source side.
            event->setDropAction(Qt::CopyAction);
            event->accept();
        } else {
            event->ignore();
        }
    }

    // The place a drop at the point goes: before the entry under it when on its left half, after
    // it when on its right half; the end when beyond every entry.
    int dropIndex(const QPoint &at) const
    {
        // With cells 116 pixels wide, the centres are at 58, 174 and 290. A drop at x = 100 passes
        // the first centre but not the second, so it returns 1 and the item lands before the
        // second entry.
        for (int i = 0; i < count(); ++i) {
            const QRect r = visualItemRect(item(i));
            if (at.x() < r.center().x())
                return i;
        }
        return count();
    }

    ToolbarService::Ref m_toolbar;
};

} // namespace

ToolbarCustomizeDialog::ToolbarCustomizeDialog(ToolbarService::Ref toolbar, QWidget *window)
    : QDialog(window)
    , m_toolbar(toolbar)
    , m_palette(new PaletteList(toolbar))
    , m_strip(new StripList(toolbar))
    , m_mode(new QComboBox)
    , m_small(new QCheckBox(tr("Use Small Size")))
    , m_defaults(new QPushButton(tr("Use Default Set")))
    , m_done(new QPushButton(tr("Done")))
{
    setWindowTitle(tr("Customize Toolbar"));
    // Window-modal, so it blocks only the toolbar's window; all widgets are made in the
    // initialiser list, so every accessor is valid once construction ends.
    setWindowModality(Qt::WindowModal);
    setObjectName(QStringLiteral("ToolbarCustomizeDialog"));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("The toolbar:")));
    layout->addWidget(m_strip);
    layout->addWidget(new QLabel(
        tr("Drag items into the toolbar above to add them, drag them within it to reorder them, "
           "and drag them down here (or press Delete) to remove them.")));
    layout->addWidget(m_palette, 1);

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel(tr("Show:")));
    // Each entry carries the service's mode value as item data, which both the handler and
    // reload() look up.
    m_mode->addItem(tr("Icon and Text"), int(ToolbarService::kModeIconAndLabel));
    m_mode->addItem(tr("Icon Only"), int(ToolbarService::kModeIconOnly));
    m_mode->addItem(tr("Text Only"), int(ToolbarService::kModeLabelOnly));
    bottom->addWidget(m_mode);
    bottom->addWidget(m_small);
    bottom->addStretch(1);
    bottom->addWidget(m_defaults);
    bottom->addWidget(m_done);
    layout->addLayout(bottom);
    m_done->setDefault(true);

    // m_reloading stops the echo. reload() shows the default mode as the Icon and Text entry;
    // without the flag, setting that entry would store Icon and Text as an explicit mode and save
    // it.
    guardedConnect(m_mode, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_reloading)
            ToolbarService::SetDisplayMode(m_toolbar, m_mode->currentData().toInt());
    });
    // Checked means the small size and unchecked the normal size; only Use Default Set brings back
    // the default size.
    guardedConnect(m_small, &QCheckBox::toggled, this, [this](bool small) {
        if (!m_reloading)
            ToolbarService::SetDisplaySize(
                m_toolbar, small ? ToolbarService::kSizeSmall : ToolbarService::kSizeNormal);
    });
    // Restores the default items and resets mode and size to their defaults; the service's refresh
    // then reloads the sheet it opened.
    guardedConnect(m_defaults, &QPushButton::clicked, this, [this] {
        ToolbarService::useDefaultSet(m_toolbar);
    });
    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);

    // The palette is filled before reload(), so both lists are complete when the sheet first
    // shows.
    resize(720, 460);
    fillPalette();
    reload();
}

void ToolbarCustomizeDialog::fillPalette()
{
    // Clearing first keeps a repeated call from doubling the entries. Each allowed identifier
    // sends a create-item request to the toolbar's handlers to get its sample facts.
    m_palette->clear();
    for (const QString &identifier : ToolbarService::allowedIdentifiers(m_toolbar))
        m_palette->addItem(
            entryFor(ToolbarService::sampleFacts(m_toolbar, identifier), QWidget::palette()));
}

void ToolbarCustomizeDialog::reload()
{
    // Set so the combo-box and check-box handlers ignore the values written below.
    m_reloading = true;
    m_strip->clear();
    QList<ToolbarService::Ref> items;
    // This also fills the toolbar on first use, which can send the toolbar's create-item events.
    ToolbarService::CopyToolbarItems(m_toolbar, &items);
    for (ToolbarService::Ref item : items)
        m_strip->addItem(entryFor(ToolbarService::itemFacts(item), QWidget::palette()));
    int32_t mode = ToolbarService::kModeDefault;
    int32_t size = ToolbarService::kSizeDefault;
    ToolbarService::GetDisplayMode(m_toolbar, &mode);
    ToolbarService::GetDisplaySize(m_toolbar, &size);
    // The default mode is shown as Icon and Text. An unknown value makes findData return -1, which
    // max turns into the first entry.
    const int at = m_mode->findData(
        mode == ToolbarService::kModeDefault ? int(ToolbarService::kModeIconAndLabel) : int(mode));
    m_mode->setCurrentIndex(std::max(0, at));
    // The default size shows unchecked, the same as the normal size.
    m_small->setChecked(size == ToolbarService::kSizeSmall);
    m_reloading = false;
}
