/*
 * Wraps system bundles for framework code: each accessor forwards to a CFBundle function and wraps
 * the result. References that are only borrowed (the identifier, Info strings, looked-up bundles)
 * are retained, and those returned owned (the URL, localised strings, a created bundle) are
 * adopted. A nil argument becomes a NilObjectException through checked before it reaches a system
 * function.
 */
#include "platform/cfbundle.h"

#include "framework/folderitem.h"
#include "framework/nilcheck.h"

#include <mutex>

namespace {

const char kCocoaIdentifier[] = "com.apple.Cocoa";

// At static initialisation, registers a wrapper class named CFBundle whose callbacks give the
// bundle type id and make a CFBundle around a reference.
const bool s_registered = [] {
    CFType::WrapperClass c;
    c.name = QStringLiteral("CFBundle");
    c.typeID = [] {
        return ::CFBundleGetTypeID();
    };
    c.wrap = [](CFTypeRef ref, bool retain) -> std::shared_ptr<CFType> {
        return std::make_shared<CFBundle>(ref, retain);
    };
    CFType::registerWrapperClass(c);
    return true;
}();

} // namespace

std::shared_ptr<CFString> CFBundle::Identifier() const
{
    return CFString::Create(CFBundleGetIdentifier(bundleRef()), true);
}

CFTypeRef CFBundle::GetValue(const std::shared_ptr<CFString> &key) const
{
    return CFBundleGetValueForInfoDictionaryKey(bundleRef(), checked(key).stringRef());
}

std::shared_ptr<CFURL> CFBundle::URL() const
{
    // A Copy function returns an owned URL, so the wrapper adopts it with retain false.
    return std::make_shared<CFURL>(CFBundleCopyBundleURL(bundleRef()), false);
}

std::shared_ptr<CFString> CFBundle::infoString(const char *key) const
{
    CFTypeRef value = GetValue(std::make_shared<CFString>(key));
    // A value of another type, such as a number stored under CFBundleVersion, reads as absent.
    if (CFGetTypeID(value) != CFStringGetTypeID())
        return nullptr;
    return CFString::Create(value, true);
}

std::shared_ptr<CFString> CFBundle::HelpBookName() const
{
    return infoString("CFBundleHelpBookName");
}

std::shared_ptr<CFString> CFBundle::Version() const
{
    return infoString("CFBundleVersion");
}

std::shared_ptr<CFString> CFBundle::Name() const
{
    return infoString("CFBundleName");
}

std::shared_ptr<CFString> CFBundle::Copyright() const
{
    return infoString("NSHumanReadableCopyright");
}

QString CFBundle::shortVersionString() const
{
    const auto text = infoString("CFBundleShortVersionString");
    return text ? text->StringValue() : QString();
}

std::shared_ptr<CFString> CFBundle::LocalizedString(const std::shared_ptr<CFString> &key,
                                                    const std::shared_ptr<CFString> &value,
                                                    const std::shared_ptr<CFString> &table) const
{
    // The copied string is owned, so it is adopted. When no table holds the key, the text falls
    // back to value, or to key when value is empty.
    return CFString::Create(CFBundleCopyLocalizedString(bundleRef(),
                                                        checked(key).stringRef(),
                                                        checked(value).stringRef(),
                                                        checked(table).stringRef()),
                            false);
}

CFTypeRef CFBundle::GetDataPointerForName(const std::shared_ptr<CFString> &name) const
{
    const void *address = CFBundleGetDataPointerForName(bundleRef(), checked(name).stringRef());
    // The symbol's address holds a reference, which is read through the pointer and returned
    // borrowed, without a retain.
    return address ? *static_cast<const CFTypeRef *>(address) : nullptr;
}

std::shared_ptr<CFBundle> CFBundle::MainBundle()
{
    // The main bundle is borrowed from the runtime, so each new wrapper retains it.
    return std::make_shared<CFBundle>(CFBundleGetMainBundle(), true);
}

qint32 CFBundle::CFBundleGetTypeID()
{
    return static_cast<qint32>(::CFBundleGetTypeID());
}

std::shared_ptr<CFBundle>
CFBundle::GetBundleWithIdentifier(const std::shared_ptr<CFString> &identifier)
{
    return Create(CFBundleGetBundleWithIdentifier(checked(identifier).stringRef()), true);
}

std::shared_ptr<CFBundle> CFBundle::CarbonBundle()
{
    return GetBundleWithIdentifier(std::make_shared<CFString>(kSystemFrameworkIdentifier));
}

std::shared_ptr<CFString> CFBundle::CarbonIdentifier()
{
    static std::once_flag once;
    static std::shared_ptr<CFString> identifier;
    // call_once makes the shared string only once, even when several threads ask at the same time.
    std::call_once(once,
                   [] { identifier = std::make_shared<CFString>(kSystemFrameworkIdentifier); });
    return identifier;
}

std::shared_ptr<CFBundle> CFBundle::CreateWithFolderitem(const std::shared_ptr<FolderItem> &item)
{
    const auto url = CFURL::CreateWithFolderitem(item);
    if (!url)
        throw NilObjectException(QStringLiteral("No URL for the bundle folder"));
    // CFBundleCreate gives nullptr for a folder without Contents/Info.plist, and Create turns that
    // into nil. A bundle that is made is owned, hence retain false.
    return Create(CFBundleCreate(nullptr, url->urlRef()), false);
}

std::shared_ptr<CFString> CFBundle::CocoaIdentifier()
{
    return std::make_shared<CFString>(kCocoaIdentifier);
}

std::shared_ptr<CFBundle> CFBundle::CocoaBundle()
{
    return GetBundleWithIdentifier(CocoaIdentifier());
}

std::shared_ptr<CFBundle> CFBundle::Create(CFTypeRef ref, bool retain)
{
    return ref ? std::make_shared<CFBundle>(ref, retain) : nullptr;
}
