/*
 * Keeps toolbars and toolbar items as records in two maps, keyed by integer references from one
 * shared counter, and exposes them through calls that return status codes. Clients hook in with
 * event handlers installed on a toolbar or an item. The service sends them events synchronously to
 * ask for default and allowed identifiers and to make items. A toolbar's item list is filled
 * lazily on first use, from its saved arrangement or from the default identifiers. After that,
 * every change is saved when the toolbar auto-saves, shown in the view and the customise sheet,
 * and announced by an event. Items are reference counted: the creator holds one reference and each
 * toolbar slot holds another.
 */
#include "toolbarservice.h"

#include "kit/toolbarcustomizedialog.h"
#include "kit/toolbarview.h"

#include "framework/collection.h"
#include "framework/dictionary.h"
#include "framework/exceptions.h"
#include "framework/systemlog.h"
#include "imaging/iconregistry.h"
#include "os/cfcollections.h"
#include "os/cfstrings.h"
#include "platform/cfpreferences.h"
#include "platform/cfstring.h"

#include <QApplication>
#include <QMainWindow>
#include <QPainter>
#include <QPointer>
#include <QScopeGuard>
#include <QStyle>

#include <algorithm>
#include <cstring>
#include <map>

namespace ToolbarService {

// These are the texts stored in users' saved arrangements: never change them.
const char kSeparatorIdentifier[] = "com.apple.hitoolbox.toolbar.separator";
// Identifiers of the items the service makes itself; isStandardIdentifier and makeStandardItem
// test against these.
const char kSpaceIdentifier[] = "com.apple.hitoolbox.toolbar.space";
const char kFlexibleSpaceIdentifier[] = "com.apple.hitoolbox.toolbar.flexiblespace";
const char kCustomizeIdentifier[] = "com.apple.hitoolbox.toolbar.customize";

namespace {

// Name of the dynamic Qt property on a main window that holds its toolbar's reference.
const char kWindowToolbarProperty[] = "ifkWindowToolbar";
// Keys of a saved arrangement.
const char kItemsKey[] = "items";
const char kDisplayModeKey[] = "displayMode";
const char kDisplaySizeKey[] = "displaySize";

// One installed handler, with the (event class, event kind) pairs it answers and the value passed
// back to it on each call.
struct HandlerEntry
{
    EventHandler handler = nullptr;
    QList<QPair<uint32_t, uint32_t>> types;
    int32_t userData = 0;
};

struct ItemObject
{
    QString identifier;
    QString label;
    QString shortHelp;
    QString longHelp;
    bool hasShortHelp = false;
    bool hasLongHelp = false;
    bool enabled = true;
    uint32_t attributes = 0;
    uint32_t command = 0;
    QIcon icon;
    // Registry reference whose retain this item holds; it is released when it changes or when the
    // item is erased.
    int32_t iconRef = 0;
    // The toolbar holding the item, or 0 when it is in none; InsertItemAtIndex refuses an item
    // whose toolbar is set.
    Ref toolbar = 0;
    // Starts at 1 for the creator's reference, and each toolbar slot adds one; the record is
    // erased when the count reaches 0.
    int references = 1;
    QList<HandlerEntry> handlers;
};

struct ToolbarObject
{
    QString identifier;
    uint32_t attributes = 0;
    int32_t mode = kModeDefault;
    int32_t size = kSizeDefault;
    QList<Ref> items;
    // populated turns true once the saved or default items have been made. populating is set while
    // that happens, so calls from handlers during it do not start it again.
    bool populated = false;
    bool populating = false;
    // These QPointer members turn null when their widget is deleted, so a deleted view or closed
    // sheet reads as absent.
    QPointer<QWidget> window;
    QPointer<ToolbarView> view;
    QPointer<ToolbarCustomizeDialog> dialog;
    QList<HandlerEntry> handlers;
};

// Both maps take their references from s_next, so a reference names at most one toolbar or item;
// handlersOf relies on this.
std::map<Ref, ItemObject> s_items;
std::map<Ref, ToolbarObject> s_toolbars;
Ref s_next = 1;

ItemObject *findItem(Ref ref)
{
    const auto it = s_items.find(ref);
    return it == s_items.end() ? nullptr : &it->second;
}

ToolbarObject *findToolbar(Ref ref)
{
    const auto it = s_toolbars.find(ref);
    return it == s_toolbars.end() ? nullptr : &it->second;
}

// Returns the handlers of the toolbar or item the reference names, or null when it names neither.
QList<HandlerEntry> *handlersOf(Ref target)
{
    if (ToolbarObject *t = findToolbar(target))
        return &t->handlers;
    if (ItemObject *i = findItem(target))
        return &i->handlers;
    return nullptr;
}

// Rebuilds the whole view and reloads any open customise sheet.
void refreshView(Ref toolbar)
{
    ToolbarObject *t = findToolbar(toolbar);
    if (t && t->view)
        t->view->rebuild();
    if (t && t->dialog)
        t->dialog->reload();
}

// Redraws only this item in its toolbar's view; an item in no toolbar is skipped.
void refreshItem(Ref item)
{
    ItemObject *i = findItem(item);
    if (!i || !i->toolbar)
        return;
    ToolbarObject *t = findToolbar(i->toolbar);
    if (t && t->view)
        t->view->refreshItem(item);
}

// Announces a change to the toolbar's own handlers; the returned status is dropped.
void notify(Ref toolbar, uint32_t kind)
{
    Event event;
    event.eventClass = kEventClassToolbar;
    event.kind = kind;
    SendEvent(toolbar, event);
}

struct Arrangement
{
    bool found = false;
    QStringList items;
    int32_t mode = kModeDefault;
    int32_t size = kSizeDefault;
};

// The arrangement saved under the identifier; not found when absent, unreadable or of the wrong
// shape (a hand-edited preference file can hold anything).
Arrangement loadArrangement(const QString &identifier)
{
    // found stays false on every early return, so the caller falls back to the default
    // identifiers.
    Arrangement out;
    try {
        CFTypeRef value = CFPreferences::CopyAppValue(std::make_shared<CFString>(identifier));
        if (!value)
            return out;
        const Variant stored = CFType::CreateVariant(value, false);
        const auto dict = stored.ObjectValue<Dictionary>();
        if (!dict)
            return out;
        const auto items = dict->Lookup(Variant(kItemsKey), Variant()).ObjectValue<Collection>();
        if (!items)
            return out;
        // Earlier builds stored the system's items under names of their own: they read as the
        // system's, so an arrangement saved then keeps its spaces and separators.
        const QLatin1String earlierPrefix("org.glarvin.toolbar.");
        // Collection items are counted from 1. Entries that are not non-empty strings are skipped,
        // and the rest are kept in order.
        for (int i = 1; i <= items->Count(); ++i) {
            const Variant entry = items->Item(i);
            if (entry.Type() != Variant::Kind::String || entry.StringValue().isEmpty())
                continue;
            QString item = entry.StringValue();
            if (item.startsWith(earlierPrefix))
                item =
                    QStringLiteral("com.apple.hitoolbox.toolbar.") + item.mid(earlierPrefix.size());
            out.items << item;
        }
        const Variant mode = dict->Lookup(Variant(kDisplayModeKey), Variant());
        const Variant size = dict->Lookup(Variant(kDisplaySizeKey), Variant());
        // A mode or size outside the known range keeps its default instead of failing the whole
        // arrangement.
        if (mode.IsNumeric() && mode.IntegerValue() >= kModeDefault &&
            mode.IntegerValue() <= kModeLabelOnly)
            out.mode = mode.IntegerValue();
        if (size.IsNumeric() && size.IntegerValue() >= kSizeDefault &&
            size.IntegerValue() <= kSizeSmall)
            out.size = size.IntegerValue();
        out.found = true;
    } catch (const RuntimeException &error) {
        DebugLog(QStringLiteral("The toolbar arrangement of %1 could not be read: %2")
                     .arg(identifier, error.Message()));
    }
    return out;
}

// Writes the identifiers in order, with the mode and size, under the toolbar's identifier. Nothing
// is written before the toolbar is filled, so a handler that adds items while it fills cannot
// replace the stored arrangement with a partial list.
void saveArrangement(Ref toolbar)
{
    const ToolbarObject *t = findToolbar(toolbar);
    if (!t || !t->populated || !(t->attributes & kAutoSavesConfigAttribute))
        return;
    auto items = Collection::Create();
    for (Ref item : t->items) {
        if (const ItemObject *i = findItem(item))
            items->Add(Variant(i->identifier));
    }
    auto dict = Dictionary::Create();
    dict->setValue(Variant(kItemsKey), Variant(items));
    dict->setValue(Variant(kDisplayModeKey), Variant(t->mode));
    dict->setValue(Variant(kDisplaySizeKey), Variant(t->size));
    try {
        const auto value = CFType::CreateWithVariant(Variant(dict));
        CFPreferences::SetValue(std::make_shared<CFString>(t->identifier),
                                value ? value->Handle() : nullptr);
    } catch (const RuntimeException &error) {
        DebugLog(QStringLiteral("The toolbar arrangement of %1 could not be saved: %2")
                     .arg(t->identifier, error.Message()));
    }
}

// Takes the icon theme's picture by name, falling back to the style's standard icon.
QIcon standardIcon(QStyle::StandardPixmap pixmap, const char *themeName)
{
    return QIcon::fromTheme(QLatin1String(themeName), QApplication::style()->standardIcon(pixmap));
}

// The disk, drawn at the size toolbar pictures come in: the style's own disk is a 16-pixel
// picture, which a toolbar would show at half the size of its neighbours.
QIcon drawnDiskIcon()
{
    // Drawn at 64 pixels, so toolbars scale it down rather than up.
    constexpr int kSide = 64;
    QImage image(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF body(6, 6, 52, 52);
    p.setPen(QPen(QColor(0x14, 0x22, 0x3a), 2));
    p.setBrush(QColor(0x2b, 0x4f, 0x86));
    p.drawRoundedRect(body, 5, 5);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xc9, 0xcf, 0xd6)); // the metal shutter, with its window
    p.drawRect(QRectF(18, 7, 28, 17));
    p.setBrush(QColor(0x2b, 0x4f, 0x86));
    p.drawRect(QRectF(35, 10, 7, 11));
    p.setBrush(QColor(0xf4, 0xf4, 0xf0)); // the label
    p.drawRoundedRect(QRectF(13, 31, 38, 24), 2, 2);
    p.setPen(QPen(QColor(0x9a, 0xa4, 0xb0), 1.5));
    for (const qreal y : {38.0, 44.0, 50.0})
        p.drawLine(QPointF(17, y), QPointF(47, y));
    p.end();
    return QIcon(QPixmap::fromImage(image));
}

// One of the items the service makes itself; 0 for another identifier.
Ref makeStandardItem(const QString &identifier)
{
    // Only the four standard identifiers are made here; any other identifier returns 0.
    if (!isStandardIdentifier(identifier))
        return 0;
    Ref ref = 0;
    // The item starts with one creation reference, which passes to the caller.
    CreateItem(identifier, 0, &ref);
    ItemObject &item = s_items.at(ref);
    if (identifier == QLatin1String(kCustomizeIdentifier)) {
        item.label = QObject::tr("Customize");
        item.shortHelp = QObject::tr("Customize the toolbar");
        item.hasShortHelp = true;
        item.icon = standardIcon(QStyle::SP_FileDialogDetailedView, "preferences-system");
    } else {
        // Separators and spaces may appear any number of times. The customise item gets no
        // attributes, so insertIdentifier moves an existing one instead of adding a second.
        item.attributes = kItemAllowDuplicates;
        item.label = identifier == QLatin1String(kSeparatorIdentifier) ? QObject::tr("Separator")
                     : identifier == QLatin1String(kSpaceIdentifier)
                         ? QObject::tr("Space")
                         : QObject::tr("Flexible Space");
    }
    return ref;
}

// A new item for the identifier, made by the toolbar's create-item handlers, else a standard item;
// the caller holds the creation reference. 0 when nothing makes it.
Ref makeItem(Ref toolbar, const QString &identifier)
{
    Event event;
    event.eventClass = kEventClassToolbar;
    event.kind = kCreateItemWithIdentifier;
    // The event carries the string reference by value; the scope guard releases it once the event
    // is done.
    CFStringRef text = os::createString(identifier);
    // Released also when a handler raises.
    const auto releaseText = qScopeGuard([text] { CFRelease(text); });
    SetEventParameter(&event, kParamIdentifier, kTypeCFString, &text, sizeof text);
    const int32_t status = SendEvent(toolbar, event);
    // A handler's item is used only if it exists and sits in no toolbar. Otherwise, as when no
    // handler answers, the standard item is tried.
    if (status == kNoErr) {
        Ref made = 0;
        if (GetEventParameter(&event, kParamItem, kTypeItem, &made, sizeof made) == kNoErr &&
            findItem(made) && !findItem(made)->toolbar)
            return made;
    }
    return makeStandardItem(identifier);
}

QStringList askIdentifiers(Ref toolbar, uint32_t kind)
{
    // Handlers fill the array the event points to. It is read once SendEvent returns, whatever the
    // status, and released by the guard.
    CFMutableArrayRef array = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    const auto releaseArray = qScopeGuard([array] { CFRelease(array); });
    Event event;
    event.eventClass = kEventClassToolbar;
    event.kind = kind;
    SetEventParameter(&event, kParamMutableArray, kTypeMutableArray, &array, sizeof array);
    SendEvent(toolbar, event);
    QStringList out;
    for (CFIndex i = 0; i < CFArrayGetCount(array); ++i)
        out << os::stringText(CFArrayGetValueAtIndex(array, i));
    return out;
}

// Takes a slot reference for the toolbar. An index outside 0..size appends, so -1 always appends.
void addToToolbar(Ref toolbar, Ref item, int index)
{
    ToolbarObject &t = s_toolbars.at(toolbar);
    ItemObject &i = s_items.at(item);
    ++i.references;
    i.toolbar = toolbar;
    if (index < 0 || index > t.items.size())
        index = int(t.items.size());
    t.items.insert(index, item);
}

// The item's toolbar is cleared before the slot reference is released, because the release may
// erase the record.
void removeFromToolbar(Ref toolbar, int index)
{
    ToolbarObject &t = s_toolbars.at(toolbar);
    const Ref item = t.items.takeAt(index);
    if (ItemObject *i = findItem(item))
        i->toolbar = 0;
    ReleaseItem(item);
}

void ensurePopulated(Ref toolbar)
{
    ToolbarObject *t = findToolbar(toolbar);
    // Returns at once for an unknown toolbar, or one that is already filled or being filled.
    if (!t || t->populated || t->populating)
        return;
    t->populating = true;
    QStringList identifiers;
    // A saved arrangement is read only for auto-saving toolbars, and its mode and size replace the
    // current ones.
    const Arrangement saved = (t->attributes & kAutoSavesConfigAttribute)
                                  ? loadArrangement(t->identifier)
                                  : Arrangement();
    if (saved.found) {
        identifiers = saved.items;
        t->mode = saved.mode;
        t->size = saved.size;
    } else {
        identifiers = askIdentifiers(toolbar, kGetDefaultIdentifiers);
    }
    // A handler that raises leaves the toolbar with the items made so far, never half-open.
    auto finish = [toolbar] {
        ToolbarObject &done = s_toolbars.at(toolbar);
        done.populating = false;
        done.populated = true;
    };
    try {
        // Each item made gets a slot reference and drops its creation reference, so the toolbar
        // holds the only one. Identifiers that nothing makes are skipped.
        for (const QString &identifier : identifiers) {
            const Ref item = makeItem(toolbar, identifier);
            if (item) {
                addToToolbar(toolbar, item, -1);
                ReleaseItem(item);
            }
        }
    } catch (...) {
        finish();
        refreshView(toolbar);
        // The exception reaches the caller only after the toolbar has been marked filled and
        // redrawn.
        throw;
    }
    finish();
    refreshView(toolbar);
}

bool validIndexToInsert(const ToolbarObject &t, int32_t index)
{
    // Inserting at size appends, so for 3 items the valid indices are 0 to 3.
    return index >= 0 && index <= t.items.size();
}

} // namespace

bool isStandardIdentifier(const QString &identifier)
{
    return identifier == QLatin1String(kSeparatorIdentifier) ||
           identifier == QLatin1String(kSpaceIdentifier) ||
           identifier == QLatin1String(kFlexibleSpaceIdentifier) ||
           identifier == QLatin1String(kCustomizeIdentifier);
}

uint32_t GetEventClass(const Event *event)
{
    return event ? event->eventClass : 0;
}

uint32_t GetEventKind(const Event *event)
{
    return event ? event->kind : 0;
}

// A parameter is found only with the same name, type and byte size; a value stored with 4 bytes
// and read with an 8-byte size gives kParameterNotFound.
int32_t GetEventParameter(const Event *event, uint32_t name, uint32_t type, void *buffer,
                          size_t size)
{
    if (!event || !buffer)
        return kParamErr;
    const auto it = event->parameters.find(name);
    if (it == event->parameters.end() || it->type != type || size_t(it->bytes.size()) != size)
        return kParameterNotFound;
    std::memcpy(buffer, it->bytes.constData(), size);
    return kNoErr;
}

int32_t SetEventParameter(Event *event, uint32_t name, uint32_t type, const void *data, size_t size)
{
    if (!event || !data)
        return kParamErr;
    // Setting a name again replaces its value. The bytes are copied, so data need not outlive the
    // call.
    event->parameters.insert(
        name, Event::Parameter{type, QByteArray(static_cast<const char *>(data), qsizetype(size))});
    return kNoErr;
}

// typeList holds count pairs of a 4-byte class and a 4-byte kind in native byte order, 8 bytes per
// pair; count 2 needs at least 16 bytes.
int32_t InstallEventHandler(Ref target, EventHandler handler, int32_t count,
                            const QByteArray &typeList, int32_t userData)
{
    QList<HandlerEntry> *handlers = handlersOf(target);
    if (!handlers || !handler || count < 1 || typeList.size() < qsizetype(count) * 8)
        return kParamErr;
    HandlerEntry entry;
    entry.handler = handler;
    entry.userData = userData;
    for (int32_t i = 0; i < count; ++i) {
        uint32_t eventClass = 0, kind = 0;
        std::memcpy(&eventClass, typeList.constData() + i * 8, 4);
        std::memcpy(&kind, typeList.constData() + i * 8 + 4, 4);
        entry.types << qMakePair(eventClass, kind);
    }
    // New handlers go to the front, so the most recently installed one is asked first.
    handlers->prepend(entry);
    return kNoErr;
}

// Calls the matching handlers in order until one returns something other than kNotHandled. A
// target with no handler list, or with no handler that answers, gives kNotHandled.
int32_t SendEvent(Ref target, Event &event)
{
    QList<HandlerEntry> *found = handlersOf(target);
    if (!found)
        return kNotHandled;
    const QList<HandlerEntry> handlers = *found; // a handler may install or release
    for (const HandlerEntry &entry : handlers) {
        if (!entry.types.contains(qMakePair(event.eventClass, event.kind)))
            continue;
        const int32_t status = entry.handler(nullptr, &event, entry.userData);
        if (status != kNotHandled)
            return status;
    }
    return kNotHandled;
}

int32_t CreateToolbar(const QString &identifier, uint32_t attributes, Ref *out)
{
    if (!out || identifier.isEmpty())
        return kParamErr;
    // The reference comes from the counter shared with items.
    const Ref ref = s_next++;
    ToolbarObject &t = s_toolbars[ref];
    t.identifier = identifier;
    t.attributes = attributes;
    *out = ref;
    return kNoErr;
}

int32_t CopyToolbarIdentifier(Ref toolbar, QString *out)
{
    const ToolbarObject *t = findToolbar(toolbar);
    if (!t || !out)
        return kParamErr;
    *out = t->identifier;
    return kNoErr;
}

int32_t GetToolbarAttributes(Ref toolbar, uint32_t *out)
{
    const ToolbarObject *t = findToolbar(toolbar);
    if (!t || !out)
        return kParamErr;
    *out = t->attributes;
    return kNoErr;
}

int32_t ChangeToolbarAttributes(Ref toolbar, uint32_t set, uint32_t clear)
{
    ToolbarObject *t = findToolbar(toolbar);
    if (!t)
        return kParamErr;
    // Set bits are added before clear bits are removed, so a bit that is in both ends up clear.
    t->attributes = (t->attributes | set) & ~clear;
    return kNoErr;
}

int32_t GetDisplayMode(Ref toolbar, int32_t *out)
{
    const ToolbarObject *t = findToolbar(toolbar);
    if (!t || !out)
        return kParamErr;
    *out = t->mode;
    return kNoErr;
}

int32_t SetDisplayMode(Ref toolbar, int32_t mode)
{
    ToolbarObject *t = findToolbar(toolbar);
    if (!t || mode < kModeDefault || mode > kModeLabelOnly)
        return kParamErr;
    // Filling first loads any saved mode; if it ran after the change, it would overwrite the mode
    // just set.
    ensurePopulated(toolbar);
    if (t->mode == mode)
        return kNoErr;
    t->mode = mode;
    saveArrangement(toolbar);
    refreshView(toolbar);
    notify(toolbar, kDisplayModeChanged);
    return kNoErr;
}

int32_t GetDisplaySize(Ref toolbar, int32_t *out)
{
    const ToolbarObject *t = findToolbar(toolbar);
    if (!t || !out)
        return kParamErr;
    *out = t->size;
    return kNoErr;
}

int32_t SetDisplaySize(Ref toolbar, int32_t size)
{
    ToolbarObject *t = findToolbar(toolbar);
    if (!t || size < kSizeDefault || size > kSizeSmall)
        return kParamErr;
    ensurePopulated(toolbar);
    // An unchanged size causes no save, redraw or event.
    if (t->size == size)
        return kNoErr;
    t->size = size;
    saveArrangement(toolbar);
    refreshView(toolbar);
    notify(toolbar, kDisplaySizeChanged);
    return kNoErr;
}

int32_t CopyToolbarItems(Ref toolbar, QList<Ref> *out)
{
    if (!findToolbar(toolbar) || !out)
        return kParamErr;
    // The copied list holds references without adding to their counts.
    ensurePopulated(toolbar);
    *out = s_toolbars.at(toolbar).items;
    return kNoErr;
}

int32_t AppendItem(Ref toolbar, Ref item)
{
    // The end is counted once the toolbar holds its arrangement: appended to a toolbar not yet
    // filled, the item would otherwise come before the whole saved or default set.
    ensurePopulated(toolbar);
    ToolbarObject *t = findToolbar(toolbar);
    return t ? InsertItemAtIndex(toolbar, item, int32_t(t->items.size())) : kParamErr;
}

int32_t InsertItemAtIndex(Ref toolbar, Ref item, int32_t index)
{
    ToolbarObject *t = findToolbar(toolbar);
    ItemObject *i = findItem(item);
    // Refused for unknown references and for an item that is already in a toolbar.
    if (!t || !i || i->toolbar)
        return kParamErr;
    // The toolbar is filled before the index check, so the index counts the saved or default
    // items.
    ensurePopulated(toolbar);
    if (!validIndexToInsert(*t, index))
        return kParamErr;
    addToToolbar(toolbar, item, index);
    saveArrangement(toolbar);
    refreshView(toolbar);
    notify(toolbar, kItemAdded);
    return kNoErr;
}

int32_t RemoveItemAtIndex(Ref toolbar, int32_t index)
{
    ToolbarObject *t = findToolbar(toolbar);
    if (!t)
        return kParamErr;
    ensurePopulated(toolbar);
    if (index < 0 || index >= t->items.size())
        return kParamErr;
    removeFromToolbar(toolbar, index);
    saveArrangement(toolbar);
    refreshView(toolbar);
    notify(toolbar, kItemRemoved);
    return kNoErr;
}

int32_t SetWindowToolbar(QWidget *window, Ref toolbar)
{
    auto *main = qobject_cast<QMainWindow *>(window);
    ToolbarObject *t = findToolbar(toolbar);
    if (!main || !t)
        return kParamErr;
    // When a window changes toolbars, the old toolbar's view is deleted and the old toolbar is
    // detached from the window; its items stay.
    if (const Ref old = GetWindowToolbar(main); old && old != toolbar) {
        if (ToolbarObject *previous = findToolbar(old)) {
            delete previous->view;
            previous->window = nullptr;
        }
    }
    // The view is made once per toolbar, added at the window's top and kept hidden until
    // ShowHideWindowToolbar shows it.
    if (!t->view) {
        t->view = new ToolbarView(toolbar, main);
        main->addToolBar(Qt::TopToolBarArea, t->view);
        t->view->hide();
    }
    t->window = main;
    // The window keeps the toolbar reference in a property, and GetWindowToolbar checks it against
    // the toolbar's window.
    main->setProperty(kWindowToolbarProperty, toolbar);
    return kNoErr;
}

Ref GetWindowToolbar(const QWidget *window)
{
    if (!window)
        return 0;
    const Ref ref = window->property(kWindowToolbarProperty).toInt();
    const ToolbarObject *t = findToolbar(ref);
    // A property left over from a detached toolbar no longer matches, so it gives 0.
    return t && t->window == window ? ref : 0;
}

int32_t ShowHideWindowToolbar(QWidget *window, bool show, bool)
{
    const ToolbarObject *t = findToolbar(GetWindowToolbar(window));
    if (!t || !t->view)
        return kParamErr;
    t->view->setVisible(show);
    return kNoErr;
}

bool IsWindowToolbarVisible(const QWidget *window)
{
    const ToolbarObject *t = findToolbar(GetWindowToolbar(window));
    // Uses isHidden rather than isVisible, so a toolbar shown in a window that is not yet on
    // screen still counts as visible.
    return t && t->view && !t->view->isHidden();
}

int32_t ProcessCommand(const QByteArray &record, QWidget *window)
{
    // The command is the 4 bytes at offset 4 of the record, in native byte order; a record shorter
    // than 8 bytes is refused.
    if (record.size() < 8)
        return kParamErr;
    uint32_t command = 0;
    std::memcpy(&command, record.constData() + 4, 4);
    const Ref toolbar = GetWindowToolbar(window);
    // Handled only for the customise command, in a window that has a toolbar, and only when that
    // toolbar is configurable.
    if (command != kCommandCustomizeToolbar || !toolbar)
        return kNotHandled;
    if (!(s_toolbars.at(toolbar).attributes & kIsConfigurableAttribute))
        return kNotHandled;
    showCustomizeDialog(toolbar);
    return kNoErr;
}

int32_t CreateItem(const QString &identifier, uint32_t, Ref *out)
{
    if (!out || identifier.isEmpty())
        return kParamErr;
    const Ref ref = s_next++;
    // The item starts with one reference for the caller and no toolbar; the attributes argument is
    // ignored.
    s_items[ref].identifier = identifier;
    *out = ref;
    return kNoErr;
}

void ReleaseItem(Ref item)
{
    ItemObject *i = findItem(item);
    // The record is erased only when its last reference goes, and its icon reference is released
    // first.
    if (!i || --i->references > 0)
        return;
    if (i->iconRef)
        IconRegistry::release(i->iconRef);
    s_items.erase(item);
}

int32_t CopyItemIdentifier(Ref item, QString *out)
{
    const ItemObject *i = findItem(item);
    if (!i || !out)
        return kParamErr;
    *out = i->identifier;
    return kNoErr;
}

int32_t SetItemLabel(Ref item, const QString &label)
{
    ItemObject *i = findItem(item);
    if (!i)
        return kParamErr;
    i->label = label;
    refreshItem(item);
    return kNoErr;
}

int32_t CopyItemLabel(Ref item, QString *out)
{
    const ItemObject *i = findItem(item);
    if (!i || !out)
        return kParamErr;
    *out = i->label;
    return kNoErr;
}

int32_t SetItemHelpText(Ref item, const QString *shortText, const QString *longText)
{
    ItemObject *i = findItem(item);
    if (!i)
        return kParamErr;
    // A null pointer clears the text and marks it absent, unlike an empty string, which counts as
    // present.
    i->hasShortHelp = shortText != nullptr;
    i->shortHelp = shortText ? *shortText : QString();
    i->hasLongHelp = longText != nullptr;
    i->longHelp = longText ? *longText : QString();
    refreshItem(item);
    return kNoErr;
}

int32_t SetItemEnabled(Ref item, bool enabled)
{
    ItemObject *i = findItem(item);
    if (!i)
        return kParamErr;
    // An unchanged state redraws nothing.
    if (i->enabled != enabled) {
        i->enabled = enabled;
        refreshItem(item);
    }
    return kNoErr;
}

bool IsItemEnabled(Ref item)
{
    const ItemObject *i = findItem(item);
    return i && i->enabled;
}

int32_t GetItemAttributes(Ref item, uint32_t *out)
{
    const ItemObject *i = findItem(item);
    if (!i || !out)
        return kParamErr;
    *out = i->attributes;
    return kNoErr;
}

int32_t ChangeItemAttributes(Ref item, uint32_t set, uint32_t clear)
{
    ItemObject *i = findItem(item);
    if (!i)
        return kParamErr;
    i->attributes = (i->attributes | set) & ~clear;
    refreshItem(item);
    return kNoErr;
}

int32_t GetItemCommandID(Ref item, uint32_t *out)
{
    const ItemObject *i = findItem(item);
    if (!i || !out)
        return kParamErr;
    *out = i->command;
    return kNoErr;
}

int32_t SetItemCommandID(Ref item, uint32_t command)
{
    ItemObject *i = findItem(item);
    if (!i)
        return kParamErr;
    i->command = command;
    return kNoErr;
}

Ref GetItemToolbar(Ref item)
{
    const ItemObject *i = findItem(item);
    return i ? i->toolbar : 0;
}

int32_t SetItemImage(Ref item, const QImage &image)
{
    ItemObject *i = findItem(item);
    if (!i || image.isNull())
        return kParamErr;
    i->icon = QIcon(QPixmap::fromImage(image));
    refreshItem(item);
    return kNoErr;
}

int32_t SetItemIconRef(Ref item, int32_t iconRef)
{
    ItemObject *i = findItem(item);
    // The icon is looked up before the item is checked. An unknown item, or a reference with no
    // icon, is refused.
    const QIcon icon = IconRegistry::icon(iconRef);
    if (!i || icon.isNull())
        return kParamErr;
    // The new reference is retained before the old one is released, so setting the reference the
    // item already holds never drops its count to zero.
    IconRegistry::retain(iconRef);
    if (i->iconRef)
        IconRegistry::release(i->iconRef);
    i->iconRef = iconRef;
    i->icon = icon;
    refreshItem(item);
    return kNoErr;
}

// Only three type codes under one creator code give icons, and the first argument is unused;
// anything else gives kNoSuchIcon.
int32_t GetIconRef(int16_t, uint32_t creator, uint32_t type, int32_t *out)
{
    if (!out)
        return kParamErr;
    QIcon icon;
    if (creator == fourCC("macs")) {
        if (type == fourCC("flpy"))
            icon = QIcon::fromTheme(QStringLiteral("media-floppy"), drawnDiskIcon());
        else if (type == fourCC("fldr"))
            icon = standardIcon(QStyle::SP_DirIcon, "folder");
        else if (type == fourCC("trsh"))
            icon = standardIcon(QStyle::SP_TrashIcon, "user-trash");
    }
    if (icon.isNull())
        return kNoSuchIcon;
    *out = IconRegistry::registerIcon(icon);
    // A registry reference of 0 counts as failure.
    return *out ? kNoErr : kNoSuchIcon;
}

void ReleaseIconRef(int32_t iconRef)
{
    IconRegistry::release(iconRef);
}

ItemFacts itemFacts(Ref item)
{
    ItemFacts facts;
    const ItemObject *i = findItem(item);
    // An unknown reference returns the default facts, with nothing filled in.
    if (!i)
        return facts;
    facts.ref = item;
    facts.identifier = i->identifier;
    facts.label = i->label;
    facts.shortHelp = i->shortHelp;
    facts.longHelp = i->longHelp;
    facts.hasShortHelp = i->hasShortHelp;
    facts.hasLongHelp = i->hasLongHelp;
    facts.enabled = i->enabled;
    facts.attributes = i->attributes;
    facts.icon = i->icon;
    return facts;
}

ItemFacts sampleFacts(Ref toolbar, const QString &identifier)
{
    ItemFacts facts;
    facts.identifier = identifier;
    if (!findToolbar(toolbar))
        return facts;
    // The item is made only to read its facts, then released, and is never added to the toolbar.
    // For an unknown toolbar, or an identifier nothing makes, only the identifier is filled in.
    const Ref item = makeItem(toolbar, identifier);
    if (!item)
        return facts;
    facts = itemFacts(item);
    ReleaseItem(item);
    return facts;
}

QStringList allowedIdentifiers(Ref toolbar)
{
    return findToolbar(toolbar) ? askIdentifiers(toolbar, kGetAllowedIdentifiers) : QStringList();
}

QStringList defaultIdentifiers(Ref toolbar)
{
    return findToolbar(toolbar) ? askIdentifiers(toolbar, kGetDefaultIdentifiers) : QStringList();
}

bool insertIdentifier(Ref toolbar, const QString &identifier, int index)
{
    ToolbarObject *t = findToolbar(toolbar);
    if (!t)
        return false;
    ensurePopulated(toolbar);
    // An out-of-range index appends.
    if (index < 0 || index > t->items.size())
        index = int(t->items.size());
    // An identifier that is already present and forbids duplicates is moved instead of added. With
    // A B C and B dropped at 3, B moves from 1 to 2, giving A C B.
    for (int i = 0; i < t->items.size(); ++i) {
        const ItemObject *present = findItem(t->items.at(i));
        if (present && present->identifier == identifier &&
            !(present->attributes & kItemAllowDuplicates))
            return moveItem(toolbar, i, index > i ? index - 1 : index);
    }
    const Ref item = makeItem(toolbar, identifier);
    if (!item)
        return false;
    addToToolbar(toolbar, item, index);
    // The slot reference keeps the item alive; the creation reference is dropped.
    ReleaseItem(item);
    saveArrangement(toolbar);
    refreshView(toolbar);
    notify(toolbar, kItemAdded);
    return true;
}

bool moveItem(Ref toolbar, int from, int to)
{
    ToolbarObject *t = findToolbar(toolbar);
    if (!t)
        return false;
    ensurePopulated(toolbar);
    if (from < 0 || from >= t->items.size())
        return false;
    // The target is clamped to a valid slot, so 3 in a list of 3 becomes 2. Equal from and to
    // succeeds without a save or an event.
    to = std::clamp(to, 0, int(t->items.size()) - 1);
    if (from == to)
        return true;
    t->items.move(from, to);
    saveArrangement(toolbar);
    refreshView(toolbar);
    notify(toolbar, kLayoutChanged);
    return true;
}

bool removeItem(Ref toolbar, int index)
{
    ToolbarObject *t = findToolbar(toolbar);
    if (!t)
        return false;
    ensurePopulated(toolbar);
    if (index < 0 || index >= t->items.size())
        return false;
    const ItemObject *i = findItem(t->items.at(index));
    // Items marked kItemCantBeRemoved are refused here, though RemoveItemAtIndex itself does not
    // check the flag.
    if (i && (i->attributes & kItemCantBeRemoved))
        return false;
    return RemoveItemAtIndex(toolbar, index) == kNoErr;
}

void useDefaultSet(Ref toolbar)
{
    ToolbarObject *t = findToolbar(toolbar);
    if (!t)
        return;
    ensurePopulated(toolbar);
    // The default identifiers are asked for before the toolbar is cleared, and its items are then
    // removed from the last slot down.
    const QStringList identifiers = defaultIdentifiers(toolbar);
    t = findToolbar(toolbar);
    while (!t->items.isEmpty())
        removeFromToolbar(toolbar, int(t->items.size()) - 1);
    for (const QString &identifier : identifiers) {
        const Ref item = makeItem(toolbar, identifier);
        if (item) {
            addToToolbar(toolbar, item, -1);
            ReleaseItem(item);
        }
    }
    t = findToolbar(toolbar);
    // Mode and size go back to their defaults as well as the items.
    t->mode = kModeDefault;
    t->size = kSizeDefault;
    saveArrangement(toolbar);
    refreshView(toolbar);
    notify(toolbar, kLayoutChanged);
}

void performItemAction(Ref item)
{
    Event event;
    event.eventClass = kEventClassToolbarItem;
    event.kind = kItemPerformAction;
    // The item's own handlers answer first. Only an unanswered customise item on a configurable
    // toolbar opens the sheet.
    if (SendEvent(item, event) != kNotHandled)
        return;
    const ItemObject *i = findItem(item);
    if (!i || i->identifier != QLatin1String(kCustomizeIdentifier) || !i->toolbar)
        return;
    const ToolbarObject &t = s_toolbars.at(i->toolbar);
    if (t.attributes & kIsConfigurableAttribute)
        showCustomizeDialog(i->toolbar);
}

void showCustomizeDialog(Ref toolbar)
{
    ToolbarObject *t = findToolbar(toolbar);
    if (!t)
        return;
    ensurePopulated(toolbar);
    t = findToolbar(toolbar);
    // One sheet per toolbar: a sheet that is already open is raised instead of a second one being
    // made.
    if (t->dialog) {
        t->dialog->raise();
        t->dialog->activateWindow();
        return;
    }
    auto *dialog = new ToolbarCustomizeDialog(toolbar, t->window);
    // Deleting on close nulls the toolbar's QPointer, so the next call opens a new sheet; when the
    // sheet finishes, preferences are written to disk.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QDialog::finished, [] { synchronizePreferences(); });
    t->dialog = dialog;
    // open() shows the sheet window-modal and returns at once.
    dialog->open();
}

QWidget *windowOf(Ref toolbar)
{
    const ToolbarObject *t = findToolbar(toolbar);
    return t ? t->window.data() : nullptr;
}

ToolbarView *viewOf(Ref toolbar)
{
    const ToolbarObject *t = findToolbar(toolbar);
    return t ? t->view.data() : nullptr;
}

void synchronizePreferences()
{
    try {
        // A false result is only logged; the caller is not told.
        if (!CFPreferences::Synchronize())
            DebugLog(QStringLiteral("The toolbar arrangement could not be written"));
    } catch (const RuntimeException &error) {
        DebugLog(QStringLiteral("The toolbar arrangement could not be written: %1")
                     .arg(error.Message()));
    }
}

} // namespace ToolbarService
