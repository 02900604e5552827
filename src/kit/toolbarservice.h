#pragma once

#include <QByteArray>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QString>
#include <QStringList>

#include <cstdint>

class QWidget;
class ToolbarView;

// The desktop toolbar services the program's toolbar classes stand on, built here: toolbars and
// toolbar items known by small integer references (0 is none), each one an event target whose
// handlers answer its events; a toolbar attached to a main window shows there as a ToolbarView
// (a QToolBar) and is customised with our own dialog; a toolbar with the auto-save attribute keeps
// its arrangement in the preference domain under its identifier and finds it again at the next
// start. Every call answers a status (0 success). GUI thread only.
namespace ToolbarService {

using Ref = int32_t;

enum Status : int32_t {
    kNoErr = 0,
    kParamErr = -50,
    kNoSuchIcon = -2582,
    kParameterNotFound = -9870,
    kNotHandled = -9874,
};

// A four-character code as a 32-bit value: the first character in the most significant byte.
constexpr uint32_t fourCC(const char (&code)[5])
{
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
           (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}

// Event classes and kinds.
inline constexpr uint32_t kEventClassToolbar = fourCC("tbar");
inline constexpr uint32_t kEventClassToolbarItem = fourCC("tbit");
enum ToolbarEventKind : uint32_t {
    kGetDefaultIdentifiers = 1,
    kGetAllowedIdentifiers = 2,
    kCreateItemWithIdentifier = 3,
    kItemAdded = 5,
    kItemRemoved = 6,
    kDisplayModeChanged = 7,
    kDisplaySizeChanged = 8,
    kLayoutChanged = 9,
};
inline constexpr uint32_t kItemPerformAction = 8;

// Event parameters: the mutable array to fill with identifiers (a CFMutableArrayRef), the wanted
// identifier (a CFStringRef, borrowed) and the created item (a Ref).
inline constexpr uint32_t kParamMutableArray = fourCC("marr");
inline constexpr uint32_t kTypeMutableArray = fourCC("cfma");
inline constexpr uint32_t kParamIdentifier = fourCC("tbii");
inline constexpr uint32_t kTypeCFString = fourCC("cfst");
inline constexpr uint32_t kParamItem = fourCC("tbit");
inline constexpr uint32_t kTypeItem = fourCC("tbit");

// The customise-toolbar command.
inline constexpr uint32_t kCommandCustomizeToolbar = fourCC("tcfg");

// Toolbar attributes, display modes and sizes.
inline constexpr uint32_t kAutoSavesConfigAttribute = 1;
inline constexpr uint32_t kIsConfigurableAttribute = 2;
enum DisplayMode : int32_t {
    kModeDefault = 0,
    kModeIconAndLabel = 1,
    kModeIconOnly = 2,
    kModeLabelOnly = 3
};
enum DisplaySize : int32_t { kSizeDefault = 0, kSizeNormal = 1, kSizeSmall = 2 };

// Item attributes.
inline constexpr uint32_t kItemAllowDuplicates = 1;
inline constexpr uint32_t kItemCantBeRemoved = 2;
inline constexpr uint32_t kItemAnchoredLeft = 4;
inline constexpr uint32_t kItemSelected = 128;

// The identifiers of the items the service makes itself when no handler makes them.
extern const char kSeparatorIdentifier[];
extern const char kSpaceIdentifier[];
extern const char kFlexibleSpaceIdentifier[];
extern const char kCustomizeIdentifier[];
bool isStandardIdentifier(const QString &identifier);

// Events.
struct Event
{
    uint32_t eventClass = 0;
    uint32_t kind = 0;
    struct Parameter
    {
        uint32_t type = 0;
        QByteArray bytes;
    };
    QHash<uint32_t, Parameter> parameters;
};
using EventHandler = int32_t (*)(void *callRef, Event *event, int32_t userData);

uint32_t GetEventClass(const Event *event);
uint32_t GetEventKind(const Event *event);
// Copies the parameter into buffer (size bytes exactly); kParameterNotFound when it is absent,
// of another type or of another size.
int32_t GetEventParameter(const Event *event, uint32_t name, uint32_t type, void *buffer,
                          size_t size);
int32_t SetEventParameter(Event *event, uint32_t name, uint32_t type, const void *data,
                          size_t size);

// Installs handler on a toolbar's or item's event target for the (class, kind) entries of
// typeList: count entries of 8 bytes, the class as a 32-bit value then the kind, both in the
// processor's byte order. Handlers installed later are asked first; the first answer other than
// kNotHandled ends the dispatch. kParamErr for an unknown target, a null handler or a list shorter
// than count entries.
int32_t InstallEventHandler(Ref target, EventHandler handler, int32_t count,
                            const QByteArray &typeList, int32_t userData);
// Dispatches the event to the target's handlers; kNotHandled when none handled it.
int32_t SendEvent(Ref target, Event &event);

// Toolbars.
int32_t CreateToolbar(const QString &identifier, uint32_t attributes, Ref *out);
int32_t CopyToolbarIdentifier(Ref toolbar, QString *out);
int32_t GetToolbarAttributes(Ref toolbar, uint32_t *out);
int32_t ChangeToolbarAttributes(Ref toolbar, uint32_t set, uint32_t clear);
int32_t GetDisplayMode(Ref toolbar, int32_t *out);
int32_t SetDisplayMode(Ref toolbar, int32_t mode);
int32_t GetDisplaySize(Ref toolbar, int32_t *out);
int32_t SetDisplaySize(Ref toolbar, int32_t size);
// The toolbar's items in order (the first request fills the toolbar: the saved arrangement, else
// the default set).
int32_t CopyToolbarItems(Ref toolbar, QList<Ref> *out);
int32_t AppendItem(Ref toolbar, Ref item);
int32_t InsertItemAtIndex(Ref toolbar, Ref item, int32_t index);
int32_t RemoveItemAtIndex(Ref toolbar, int32_t index);

// Windows. Only a main window (QMainWindow) carries a toolbar: kParamErr for any other.
int32_t SetWindowToolbar(QWidget *window, Ref toolbar);
Ref GetWindowToolbar(const QWidget *window);
int32_t ShowHideWindowToolbar(QWidget *window, bool show, bool animate);
bool IsWindowToolbarVisible(const QWidget *window);
// Runs a 16-byte command record (the command code in bytes 4 to 7, in the processor's byte order)
// for the window: the customise command opens the customise dialog of the window's toolbar.
// kNotHandled for another command or a window without toolbar.
int32_t ProcessCommand(const QByteArray &record, QWidget *window);

// Items. A created item is held by its creator until ReleaseItem; a toolbar holds its own
// reference to each item in it.
int32_t CreateItem(const QString &identifier, uint32_t options, Ref *out);
void ReleaseItem(Ref item);
int32_t CopyItemIdentifier(Ref item, QString *out);
int32_t SetItemLabel(Ref item, const QString &label);
int32_t CopyItemLabel(Ref item, QString *out);
// shortText and longText may be null: no text of that kind.
int32_t SetItemHelpText(Ref item, const QString *shortText, const QString *longText);
int32_t SetItemEnabled(Ref item, bool enabled);
bool IsItemEnabled(Ref item);
int32_t GetItemAttributes(Ref item, uint32_t *out);
int32_t ChangeItemAttributes(Ref item, uint32_t set, uint32_t clear);
int32_t GetItemCommandID(Ref item, uint32_t *out);
int32_t SetItemCommandID(Ref item, uint32_t command);
Ref GetItemToolbar(Ref item);
int32_t SetItemImage(Ref item, const QImage &image);
int32_t SetItemIconRef(Ref item, int32_t iconRef);

// Icons of (creator, type) codes the desktop has: "macs"/"flpy" is the disk. The caller owns the
// reference it gets (IconRegistry).
int32_t GetIconRef(int16_t volume, uint32_t creator, uint32_t type, int32_t *out);
void ReleaseIconRef(int32_t iconRef);

// What the view and the customise dialog show of an item.
struct ItemFacts
{
    Ref ref = 0;
    QString identifier;
    QString label;
    QString shortHelp;
    QString longHelp;
    bool hasShortHelp = false;
    bool hasLongHelp = false;
    bool enabled = true;
    uint32_t attributes = 0;
    QIcon icon;
};
ItemFacts itemFacts(Ref item);
// The facts of a new item of the identifier, made as the toolbar makes its items and dropped again
// (the customise palette's entries); only the identifier when nothing makes it.
ItemFacts sampleFacts(Ref toolbar, const QString &identifier);

// Customisation: the allowed and default identifiers (asked afresh each time), and changes to the
// arrangement as the user makes them. Each change tells the toolbar's handlers, redraws its view
// and, for an auto-saving toolbar, stores the arrangement.
QStringList allowedIdentifiers(Ref toolbar);
QStringList defaultIdentifiers(Ref toolbar);
// Inserts a new item of the identifier (made by the handlers, else a standard one) at index
// (clamped; -1 appends). An item already in the toolbar that allows no duplicates is moved there
// instead. False when nothing could make the item.
bool insertIdentifier(Ref toolbar, const QString &identifier, int index);
bool moveItem(Ref toolbar, int from, int to);
// False for an item that cannot be removed.
bool removeItem(Ref toolbar, int index);
void useDefaultSet(Ref toolbar);
// Clicking the item: its perform-action event; the customise item, when no handler takes it,
// opens the customise dialog.
void performItemAction(Ref item);
void showCustomizeDialog(Ref toolbar);
QWidget *windowOf(Ref toolbar);
ToolbarView *viewOf(Ref toolbar);
// Writes pending preference changes (the customise dialog does when it closes).
void synchronizePreferences();

} // namespace ToolbarService
