/*
 * Wraps a file's metadata item as a CFType so the program can read where the file was downloaded
 * from and its comment. The static registration lets generic CFType code recognise an MDItem
 * reference and wrap it as this class. From and Comment each copy one attribute and check its
 * runtime type before using it.
 */
#include "platform/mditem.h"

#include "framework/collection.h"
#include "framework/folderitem.h"
#include "framework/nilcheck.h"
#include "platform/corefoundation.h"

namespace {

// Runs once during static initialisation; the lambda returns true only so that the registration
// can initialise a constant.
const bool s_registered = [] {
    CFType::WrapperClass c;
    c.name = QStringLiteral("MDItem");
    c.typeID = [] {
        return ::MDItemGetTypeID();
    };
    c.wrap = [](CFTypeRef ref, bool retain) -> std::shared_ptr<CFType> {
        return std::make_shared<MDItem>(ref, retain);
    };
    CFType::registerWrapperClass(c);
    return true;
}();

} // namespace

CFTypeRef MDItem::CopyAttribute(const std::shared_ptr<CFString> &name) const
{
    return MDItemCopyAttribute(static_cast<MDItemRef>(Handle()), checked(name).stringRef());
}

std::shared_ptr<CFArray> MDItem::AttributeNames() const
{
    return std::make_shared<CFArray>(MDItemCopyAttributeNames(static_cast<MDItemRef>(Handle())),
                                     false);
}

QString MDItem::From() const
{
    CFTypeRef value = CopyAttribute(CoreFoundation::k(QStringLiteral("kMDItemWhereFroms")));
    // A value of another type (from a subclass or a foreign store) reads as absent.
    if (CFGetTypeID(value) != CFArrayGetTypeID()) {
        CFRelease(value);
        return QString();
    }
    const auto list = CFArray::ConvertToCollection(value, false);
    if (!list || list->Count() == 0)
        return QString();
    // The collection indexes from 1, so this is the first entry: the origin address when there is
    // one, before the referrer.
    const Variant first = list->Item(1);
    return first.Type() == Variant::Kind::String ? first.StringValue() : QString();
}

QString MDItem::Comment() const
{
    CFTypeRef value = CopyAttribute(CoreFoundation::k(QStringLiteral("kMDItemFinderComment")));
    if (CFGetTypeID(value) != CFStringGetTypeID()) {
        CFRelease(value);
        return QString();
    }
    // Passing false adopts the copied reference without retaining it again, so the wrapper owns
    // the one reference CopyAttribute returned.
    return CFString(value, false).StringValue();
}

std::shared_ptr<MDItem> MDItem::CreateWithFile(const std::shared_ptr<FolderItem> &file)
{
    const CFString path(checked(file).POSIXPath());
    MDItemRef ref = MDItemCreate(nullptr, path.stringRef());
    // MDItemCreate hands back a new reference, which the wrapper adopts without retaining it
    // again.
    return ref ? std::make_shared<MDItem>(ref, false) : nullptr;
}

qint32 MDItem::MDItemGetTypeID()
{
    return static_cast<qint32>(::MDItemGetTypeID());
}
