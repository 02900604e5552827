/*
 * Wraps system URLs and, during static initialisation, registers the class with the generic
 * conversions so they can make URL wrappers and turn file items into URLs. Instance queries pass
 * urlRef to the free URL functions. Factories adopt owned Create results with retain false and
 * give nil when the system returns nothing. File existence is checked on disk at each call through
 * FSRef.
 */
#include "platform/cfurl.h"

#include "framework/folderitem.h"
#include "framework/nilcheck.h"

namespace {

// Lets the generic conversions make URL wrappers and turn file items into URLs.
const bool s_registered = [] {
    // Lambdas without captures keep the entry independent of any object's lifetime; s_registered
    // exists only to run this once.
    CFType::WrapperClass c;
    c.name = QStringLiteral("CFURL");
    c.typeID = [] {
        return ::CFURLGetTypeID();
    };
    c.wrap = [](CFTypeRef ref, bool retain) -> std::shared_ptr<CFType> {
        return std::make_shared<CFURL>(ref, retain);
    };
    c.toVariant = [](CFTypeRef borrowed) {
        // The reference is borrowed, so retain true leaves the owner's count as it was.
        return Variant(CFURL::ConvertToString(borrowed, true));
    };
    c.fromVariant = [](const Variant &value) -> std::shared_ptr<CFType> {
        // Values that are not file items give nullptr.
        if (auto item = value.ObjectValue<FolderItem>())
            return CFURL::CreateWithFolderitem(item);
        return nullptr;
    };
    CFType::registerWrapperClass(c);
    return true;
}();

} // namespace

std::shared_ptr<CFString> CFURL::Kind() const
{
    CFStringRef kind = copyKindStringForURL(urlRef());
    // A Copy result: adopted without retaining, or nil when the file is missing.
    return kind ? std::make_shared<CFString>(kind, false) : nullptr;
}

bool CFURL::Reachable() const
{
    return CFURLResourceIsReachable(urlRef());
}

std::shared_ptr<CFString> CFURL::GetString() const
{
    // A Get result: borrowed, so the wrapper adds its own reference.
    return std::make_shared<CFString>(CFURLGetString(urlRef()), true);
}

std::shared_ptr<FolderItem> CFURL::FolderitemValue() const
{
    const auto ref = FSRef();
    return ref ? FolderItem::Create(ref->path) : nullptr;
}

std::optional<::FSRef> CFURL::FSRef() const
{
    return CFURLGetFSRef(urlRef());
}

CFTypeRef CFURL::CopyQuarantineProperties() const
{
    if (!FSRef())
        throw NilObjectException(
            QStringLiteral("The file of %1 does not exist").arg(ConvertToString(Handle(), true)));
    return nullptr;
}

QString CFURL::POSIXPath() const
{
    // A non-file URL yields a null path, so the wrapper has no Handle and StringValue gives "".
    return CFString(CFURLCopyFileSystemPath(urlRef(), kCFURLPOSIXPathStyle), false).StringValue();
}

qint32 CFURL::CFURLGetTypeID()
{
    return static_cast<qint32>(::CFURLGetTypeID());
}

std::shared_ptr<CFURL> CFURL::Create(CFTypeRef ref, bool retain)
{
    return ref ? std::make_shared<CFURL>(ref, retain) : nullptr;
}

QString CFURL::ConvertToString(CFTypeRef ref, bool retain)
{
    if (!ref)
        return QString();
    const CFURL url(ref, retain);
    return url.GetString()->StringValue();
}

std::shared_ptr<CFURL> CFURL::CreateWithFSRef(const std::optional<::FSRef> &ref)
{
    if (!ref)
        throw NilObjectException(QStringLiteral("No file-system reference"));
    return Create(CFURLCreateFromFSRef(nullptr, &*ref), false);
}

std::shared_ptr<CFURL> CFURL::CreateWithFolderitem(const std::shared_ptr<FolderItem> &item)
{
    if (!item)
        return nullptr;
    // CFURLCreateWithString refuses text containing blanks, so such an item gives nil.
    const CFString text(item->URLPath());
    return Create(CFURLCreateWithString(nullptr, text.stringRef(), nullptr), false);
}

std::shared_ptr<CFURL> CFURL::CreateWithPath(const QString &path, qint32 style, bool isDirectory)
{
    const CFString text(path);
    // Any style other than 0 makes the system return null, which Create turns into nil.
    return Create(CFURLCreateWithFileSystemPath(
                      nullptr, text.stringRef(), static_cast<CFURLPathStyle>(style), isDirectory),
                  false);
}
