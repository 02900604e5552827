/*
 * Wraps one toolbar reference from ToolbarService and turns its callbacks into Qt signals. Create
 * builds the toolbar, installs the event handlers with the handle as user data, adds the object to
 * the HIToolbarModule registry and then attaches the toolbar to its window. Every status goes
 * through report, which emits Error for anything other than kNoErr. Item wrappers come fresh from
 * the service on each call to Items. setEnabled keeps a dictionary of item states between a false
 * call and the next true call.
 */
#include "hitoolbar.h"

#include "kit/hitoolbarmodule.h"
#include "kit/ifkwindowextensions.h"
#include "kit/toolbarservice.h"

#include "framework/dictionary.h"
#include "framework/guard.h"
#include "platform/cfstring.h"

#include <cstring>

namespace {

// This key is stored in the same dictionary as item identifiers, to remember the customisation
// flag during setEnabled(false).
const char kWasCustomizableKey[] = "HIAdditionsWasCustomizable";
// The window attribute of the title bar's toolbar button (mask 0x40).
constexpr int32_t kToolbarButtonAttribute = 7;

} // namespace

HIToolbar::HIToolbar(QObject *parent)
    : QObject(parent)
{}

HIToolbar::~HIToolbar()
{
    Destroy();
}

bool HIToolbar::report(int32_t status)
{
    // Returns true only for kNoErr; every other status emits Error before returning false.
    if (status == ToolbarService::kNoErr)
        return true;
    HandleError(status);
    return false;
}

void HIToolbar::HandleError(int32_t err)
{
    emit Error(err);
}

bool HIToolbar::Create(QWidget *window, const QString &identifier)
{
    // The window is recorded before any step, so Visible and setVisible use it even if creation
    // fails.
    pWindow = window;
    int32_t handle = 0;
    if (!report(ToolbarService::CreateToolbar(
            CFString(identifier).StringValue(), uint32_t(kAutoSavesConfig()), &handle)))
        return false;
    // pHandle is set only once the toolbar exists; after a failed CreateToolbar it keeps its
    // earlier value.
    pHandle = handle;
    if (!InstallCarbonEventsHandler())
        return false;
    // The object joins the registry only after all handlers are installed. A failure before this
    // point leaves it outside, and Destroy then does nothing.
    HIToolbarModule::Append(this);
    if (!report(ToolbarService::SetWindowToolbar(window, pHandle)))
        return false;
    if (!report(ToolbarService::ShowHideWindowToolbar(window, true, false)))
        return false;
    ifkWindowExtensions::WindowAttributesChange(window, kToolbarButtonAttribute, true);
    ToolbarService::synchronizePreferences();
    return true;
}

bool HIToolbar::InstallCarbonEventsHandler()
{
    struct Install
    {
        ToolbarService::EventHandler handler;
        QList<QPair<QString, uint32_t>> types;
    };
    const QString tbar = QStringLiteral("tbar");
    const Install installs[] = {
        {&HIToolbarModule::GetDefaultIdentifiers, {{tbar, 1}}},
        {&HIToolbarModule::GetAllowedIdentifiers, {{tbar, 2}}},
        {&HIToolbarModule::CreateToolbarItem, {{tbar, 3}}},
        {&HIToolbarModule::ToolbarDelegate,
         {{tbar, 7}, {tbar, 8}, {tbar, 5}, {tbar, 6}, {tbar, 9}}},
    };
    for (const Install &install : installs) {
        // A null handler stops the loop and returns false without emitting Error; handlers
        // installed before it stay installed.
        if (!install.handler)
            return false;
        const QByteArray list = HIToolbarModule::eventTypeList(install.types);
        // The count passed is the list's byte size divided by 8, one entry per 8 bytes. The
        // delegate's kinds 5 to 9 are the same numbers TriggerEvent handles.
        if (!report(ToolbarService::InstallEventHandler(
                pHandle, install.handler, int32_t(list.size() / 8), list, pHandle)))
            return false;
    }
    return true;
}

void HIToolbar::Destroy()
{
    // Acts only while this object is registered and the registry maps its handle back to it. A
    // second call, such as the destructor after an explicit Destroy, therefore flushes nothing.
    if (HIToolbarModule::IndexOf(this) < 0 || HIToolbarModule::FindToolbar(pHandle) != this)
        return;
    ToolbarService::synchronizePreferences();
    HIToolbarModule::Remove(this);
}

std::shared_ptr<CFString> HIToolbar::Identifier()
{
    QString identifier;
    if (!report(ToolbarService::CopyToolbarIdentifier(pHandle, &identifier)))
        return nullptr;
    return std::make_shared<CFString>(identifier);
}

int32_t HIToolbar::DisplayMode()
{
    int32_t mode = 0;
    // 0 is returned both on failure and for a real mode of 0.
    return report(ToolbarService::GetDisplayMode(pHandle, &mode)) ? mode : 0;
}

void HIToolbar::setDisplayMode(int32_t mode)
{
    report(ToolbarService::SetDisplayMode(pHandle, mode));
}

int32_t HIToolbar::DisplaySize()
{
    int32_t size = 0;
    return report(ToolbarService::GetDisplaySize(pHandle, &size)) ? size : 0;
}

void HIToolbar::setDisplaySize(int32_t size)
{
    report(ToolbarService::SetDisplaySize(pHandle, size));
}

bool HIToolbar::IsCustomizable()
{
    uint32_t attributes = 0;
    if (!report(ToolbarService::GetToolbarAttributes(pHandle, &attributes)))
        return false;
    const uint32_t bit = uint32_t(kIsConfigurable());
    // All bits of kIsConfigurable must be set; a failed read gives false.
    return (attributes & bit) == bit;
}

void HIToolbar::setIsCustomizable(bool customizable)
{
    const uint32_t bit = uint32_t(kIsConfigurable());
    // ChangeToolbarAttributes takes the bits to set, then the bits to clear.
    report(customizable ? ToolbarService::ChangeToolbarAttributes(pHandle, bit, 0)
                        : ToolbarService::ChangeToolbarAttributes(pHandle, 0, bit));
}

bool HIToolbar::Visible() const
{
    // pWindow is a QPointer, so a destroyed window reads as null and the toolbar as hidden.
    return pWindow && ToolbarService::IsWindowToolbarVisible(pWindow);
}

void HIToolbar::setVisible(bool visible)
{
    if (!pWindow)
        return;
    report(ToolbarService::ShowHideWindowToolbar(pWindow, visible, true));
}

void HIToolbar::RegisterToolbarItem(const QString &identifier)
{
    // A duplicate that differs only in case is dropped, and the first spelling is kept.
    if (IndexOf(identifier) == -1)
        pIdentifiers.append(identifier);
}

int32_t HIToolbar::IndexOf(const QString &identifier) const
{
    for (int i = 0; i < pIdentifiers.size(); ++i) {
        if (pIdentifiers.at(i).compare(identifier, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString HIToolbar::Item(int32_t index) const
{
    // QStringList::value gives "" for an index outside 0 .. Count - 1.
    return pIdentifiers.value(index);
}

QStringList HIToolbar::GetDefaultItems()
{
    QStringList items;
    // The slots append through the pointer during the emit; with no slot connected, the list stays
    // empty.
    emit DefaultItems(&items);
    return items;
}

bool HIToolbar::CreateItem(HIToolbarItem *item)
{
    bool use = false;
    // use starts false, so an item is used only if a slot sets it.
    emit ItemCreated(item, &use);
    return use;
}

void HIToolbar::ClickItem(const QString &identifier)
{
    emit ItemClicked(identifier);
}

void HIToolbar::TriggerEvent(int32_t kind)
{
    switch (kind) {
    case 5:
        emit ItemAdded();
        break;
    case 6:
        emit ItemRemoved();
        break;
    case 7:
        emit DisplayModeChanged();
        break;
    case 8:
        emit DisplaySizeChanged();
        break;
    case 9:
        emit LayoutChanged();
        break;
    default:
        break;
    }
}

QList<std::shared_ptr<HIToolbarItem>> HIToolbar::Items() const
{
    QList<std::shared_ptr<HIToolbarItem>> out;
    QList<ToolbarService::Ref> items;
    // A failed read returns an empty list without emitting Error.
    if (ToolbarService::CopyToolbarItems(pHandle, &items) != ToolbarService::kNoErr)
        return out;
    for (ToolbarService::Ref item : items)
        out << std::make_shared<HIToolbarItem>(item);
    return out;
}

std::shared_ptr<HIToolbarItem> HIToolbar::Item(const QString &identifier) const
{
    // Reads every item's identifier and stops at the first match, ignoring case.
    for (const auto &item : Items()) {
        if (item->Identifier().compare(identifier, Qt::CaseInsensitive) == 0)
            return item;
    }
    return nullptr;
}

void HIToolbar::AppendItem(const QString &identifier)
{
    HIToolbarItem item(identifier);
    if (CreateItem(&item))
        report(ToolbarService::AppendItem(pHandle, item.Handle()));
    // The creation reference is released whether or not the item was used or added, so a rejected
    // item is freed here.
    ToolbarService::ReleaseItem(item.Handle()); // the toolbar holds its own reference
}

void HIToolbar::InsertItem(int32_t index, const QString &identifier)
{
    HIToolbarItem item(identifier);
    if (CreateItem(&item))
        report(ToolbarService::InsertItemAtIndex(pHandle, item.Handle(), index));
    ToolbarService::ReleaseItem(item.Handle());
}

void HIToolbar::RemoveItem(int32_t index)
{
    report(ToolbarService::RemoveItemAtIndex(pHandle, index));
}

void HIToolbar::ShowCustomizationSheet()
{
    QByteArray record(16, '\0');
    const QByteArray code = HIToolbarModule::SmartReverse(QStringLiteral("tcfg")).toLatin1();
    // The command code goes in bytes 4 to 7 of a zero-filled 16-byte record; all other bytes stay
    // 0.
    std::memcpy(record.data() + 4, code.constData(), 4);
    report(ToolbarService::ProcessCommand(record, pWindow));
}

void HIToolbar::customizeToolbar()
{
    guarded([this] { ShowCustomizationSheet(); });
}

void HIToolbar::setEnabled(bool value)
{
    const QList<std::shared_ptr<HIToolbarItem>> items = Items();
    if (!value) {
        // Each false call starts a new record. A second false before true records the
        // already-disabled states, so the next true leaves the items disabled.
        lastEnabled = Dictionary::Create();
        for (const auto &item : items) {
            // Items sharing an identifier share one key, so the last of them is recorded.
            lastEnabled->setValue(Variant(item->Identifier()), Variant(item->Enabled()));
            item->setEnabled(false);
        }
        lastEnabled->setValue(Variant(kWasCustomizableKey), Variant(IsCustomizable()));
        setIsCustomizable(false);
        return;
    }
    if (!lastEnabled)
        return;
    for (const auto &item : items) {
        const Variant identifier(item->Identifier());
        // Only recorded identifiers are restored; items added since the false call keep their
        // current state.
        if (lastEnabled->HasKey(identifier))
            item->setEnabled(lastEnabled->Value(identifier).BooleanValue());
    }
    setIsCustomizable(
        lastEnabled->Lookup(Variant(kWasCustomizableKey), Variant(false)).BooleanValue());
    // Dropping the record makes a second true call do nothing.
    lastEnabled.reset();
}

void HIToolbar::UpdateEnabled()
{
    for (const auto &item : Items())
        emit EnableToolItem(item.get());
}
