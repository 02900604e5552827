/*
 * Wraps one item reference from ToolbarService without owning it. One constructor creates a new
 * item and installs its action handler; the other only wraps an existing reference. Every getter
 * and setter passes pHandle straight to the service. Failing statuses go to the virtual
 * HandleError, and getters then return 0, "", false or nullptr. The attribute flags are single
 * bits read through GetAttributes and changed through ChangeAttributes.
 */
#include "hitoolbaritem.h"

#include "kit/hitoolbar.h"
#include "kit/hitoolbarmodule.h"
#include "kit/toolbarservice.h"

#include "imaging/cgimage.h"
#include "imaging/cgimagesource.h"
#include "os/macroman.h"
#include "platform/cfstring.h"

namespace {

// The 16-bit volume number that asks for the desktop's own icons.
constexpr int16_t kOnSystemDisk = -32767;

} // namespace

HIToolbarItem::HIToolbarItem(const QString &identifier)
{
    // A virtual call in a constructor reaches this class's own HandleError, never a subclass
    // override.
    const int32_t status = ToolbarService::CreateItem(identifier, 0, &pHandle);
    if (status != ToolbarService::kNoErr) {
        // pHandle is reset to 0 so that a failed item makes every later call fail, and no handler
        // is installed.
        pHandle = 0;
        HandleError(status);
        return;
    }
    // The result is ignored; a failed install leaves an item whose clicks reach no handler.
    InstallCarbonEventsHandler();
}

// Installs no handler, so wrapping an item never adds a second one.
HIToolbarItem::HIToolbarItem(int32_t handle)
    : pHandle(handle)
{}

QString HIToolbarItem::kSeparatorIdentifier()
{
    return QString::fromLatin1(ToolbarService::kSeparatorIdentifier);
}

QString HIToolbarItem::kSpaceIdentifier()
{
    return QString::fromLatin1(ToolbarService::kSpaceIdentifier);
}

QString HIToolbarItem::kFlexibleSpaceIdentifier()
{
    return QString::fromLatin1(ToolbarService::kFlexibleSpaceIdentifier);
}

QString HIToolbarItem::kCustomizeIdentifier()
{
    return QString::fromLatin1(ToolbarService::kCustomizeIdentifier);
}

QString HIToolbarItem::Identifier() const
{
    QString identifier;
    const int32_t status = ToolbarService::CopyItemIdentifier(pHandle, &identifier);
    if (status != ToolbarService::kNoErr) {
        // const_cast lets const getters reach the non-const virtual HandleError.
        const_cast<HIToolbarItem *>(this)->HandleError(status);
        return QString();
    }
    return identifier;
}

void HIToolbarItem::setCaption(const QString &caption)
{
    const int32_t status = ToolbarService::SetItemLabel(pHandle, CFString(caption).StringValue());
    if (status != ToolbarService::kNoErr)
        HandleError(status);
}

std::shared_ptr<CFString> HIToolbarItem::Caption() const
{
    QString label;
    const int32_t status = ToolbarService::CopyItemLabel(pHandle, &label);
    if (status != ToolbarService::kNoErr) {
        const_cast<HIToolbarItem *>(this)->HandleError(status);
        return nullptr;
    }
    return std::make_shared<CFString>(label);
}

void HIToolbarItem::setHelpTag(const QString &text)
{
    pShortHelpTag = text;
    SetHelpTags();
}

void HIToolbarItem::setLongHelpTag(const QString &text)
{
    pLongHelpTag = text;
    SetHelpTags();
}

void HIToolbarItem::SetHelpTags()
{
    // Both texts are sent on every change; an empty long text is passed as nullptr, so only the
    // short text is set.
    const int32_t status =
        pLongHelpTag.isEmpty()
            ? ToolbarService::SetItemHelpText(pHandle, &pShortHelpTag, nullptr)
            : ToolbarService::SetItemHelpText(pHandle, &pShortHelpTag, &pLongHelpTag);
    if (status != ToolbarService::kNoErr)
        HandleError(status);
}

bool HIToolbarItem::Enabled() const
{
    return ToolbarService::IsItemEnabled(pHandle);
}

void HIToolbarItem::setEnabled(bool enabled)
{
    const int32_t status = ToolbarService::SetItemEnabled(pHandle, enabled);
    if (status != ToolbarService::kNoErr)
        HandleError(status);
}

bool HIToolbarItem::AllowDuplicates() const
{
    // flag needs every bit of the mask; since a failed GetAttributes gives 0, each flag then reads
    // false.
    return flag(kAllowDuplicates());
}

void HIToolbarItem::setAllowDuplicates(bool on)
{
    setFlag(kAllowDuplicates(), on);
}

bool HIToolbarItem::CantBeRemoved() const
{
    return flag(kCantBeRemoved());
}

void HIToolbarItem::setCantBeRemoved(bool on)
{
    setFlag(kCantBeRemoved(), on);
}

bool HIToolbarItem::AnchoredLeft() const
{
    return flag(kAnchoredLeft());
}

void HIToolbarItem::setAnchoredLeft(bool on)
{
    setFlag(kAnchoredLeft(), on);
}

bool HIToolbarItem::Selected() const
{
    return flag(kSelected());
}

void HIToolbarItem::setSelected(bool on)
{
    setFlag(kSelected(), on);
}

void HIToolbarItem::ChangeAttributes(int32_t set, int32_t clear)
{
    const int32_t status =
        ToolbarService::ChangeItemAttributes(pHandle, uint32_t(set), uint32_t(clear));
    if (status != ToolbarService::kNoErr)
        HandleError(status);
}

int32_t HIToolbarItem::GetAttributes() const
{
    uint32_t attributes = 0;
    const int32_t status = ToolbarService::GetItemAttributes(pHandle, &attributes);
    if (status != ToolbarService::kNoErr) {
        const_cast<HIToolbarItem *>(this)->HandleError(status);
        return 0;
    }
    return int32_t(attributes);
}

QString HIToolbarItem::CommandID() const
{
    uint32_t command = 0;
    const int32_t status = ToolbarService::GetItemCommandID(pHandle, &command);
    if (status != ToolbarService::kNoErr) {
        const_cast<HIToolbarItem *>(this)->HandleError(status);
        return QString();
    }
    // The command is unpacked with its highest byte first, then decoded as MacRoman.
    const char bytes[4] = {
        char(command >> 24), char(command >> 16), char(command >> 8), char(command)};
    return os::fromMacRoman(QByteArray(bytes, 4));
}

void HIToolbarItem::setCommandID(const QString &command)
{
    const int32_t status =
        ToolbarService::SetItemCommandID(pHandle, HIToolbarModule::OSTypeToUInt32(command));
    if (status != ToolbarService::kNoErr)
        HandleError(status);
}

int32_t HIToolbarItem::ToolbarHandle() const
{
    return ToolbarService::GetItemToolbar(pHandle);
}

HIToolbar *HIToolbarItem::Toolbar() const
{
    const int32_t handle = ToolbarHandle();
    // Handle 0 skips the lookup; a toolbar reference outside the registry also gives nullptr.
    return handle ? HIToolbarModule::FindToolbar(handle) : nullptr;
}

void HIToolbarItem::SetImage(const std::shared_ptr<CGImage> &image)
{
    // Skips silently, without HandleError, when there is no item, no image or no image handle.
    if (pHandle == 0 || !image || !image->Handle())
        return;
    const int32_t status = ToolbarService::SetItemImage(pHandle, image->PictureValue());
    if (status != ToolbarService::kNoErr)
        HandleError(status);
}

void HIToolbarItem::SetImageFromFile(const std::shared_ptr<FolderItem> &file)
{
    const auto source = file ? CGImageSource::CreateWithFile(file) : nullptr;
    // Missing files, unreadable files and files with no images are ignored silently; only the
    // first image (index 0) is used.
    if (!source || source->Count() < 1)
        return;
    const auto image = source->Image(0);
    if (!image)
        return;
    const int32_t status = ToolbarService::SetItemImage(pHandle, image->PictureValue());
    if (status != ToolbarService::kNoErr)
        HandleError(status);
}

void HIToolbarItem::SetImageFromIcon(const QString &creator, const QString &type)
{
    int32_t icon = 0;
    // A failed icon lookup returns without calling HandleError.
    if (ToolbarService::GetIconRef(kOnSystemDisk,
                                   HIToolbarModule::OSTypeToUInt32(creator),
                                   HIToolbarModule::OSTypeToUInt32(type),
                                   &icon) != ToolbarService::kNoErr)
        return;
    // The status of SetItemIconRef is ignored, and the icon reference is released in either case.
    ToolbarService::SetItemIconRef(pHandle, icon);
    ToolbarService::ReleaseIconRef(icon);
}

void HIToolbarItem::HandleError(int32_t) {}

bool HIToolbarItem::InstallCarbonEventsHandler()
{
    const QByteArray types = HIToolbarModule::eventTypeList({{QStringLiteral("tbit"), 8}});
    // Registers one event kind for this item with ToolbarDelegate, passing the item handle as user
    // data.
    return ToolbarService::InstallEventHandler(pHandle,
                                               &HIToolbarModule::ToolbarDelegate,
                                               int32_t(types.size() / 8),
                                               types,
                                               pHandle) == ToolbarService::kNoErr;
}
