#pragma once

// A system bundle: the running application's, a loaded framework's, or an application bundle on
// disk. Info values of the wrong type (a hand-made Info.plist with a number as its version) read
// as absent.

#include "platform/cfbundleref.h"
#include "platform/cfstring.h"
#include "platform/cftype.h"
#include "platform/cfurl.h"

#include <QString>

#include <memory>

class FolderItem;

class CFBundle : public CFType
{
public:
    using CFType::CFType;

    // The bundle identifier (retained); nil when the Info dictionary has none.
    virtual std::shared_ptr<CFString> Identifier() const;
    // The Info value under key, borrowed (valid while the bundle lives), of whatever type; nil when
    // absent. NilObjectException for a nil key.
    virtual CFTypeRef GetValue(const std::shared_ptr<CFString> &key) const;
    // The bundle's folder.
    virtual std::shared_ptr<CFURL> URL() const;
    // Info strings; nil when absent or not a string.
    virtual std::shared_ptr<CFString> HelpBookName() const;
    virtual std::shared_ptr<CFString> Version() const;
    virtual std::shared_ptr<CFString> Name() const;
    // The text of key in the bundle's localised string tables (owned). NilObjectException for a
    // nil argument.
    virtual std::shared_ptr<CFString> LocalizedString(const std::shared_ptr<CFString> &key,
                                                      const std::shared_ptr<CFString> &value,
                                                      const std::shared_ptr<CFString> &table) const;
    // The reference stored at the bundle's data symbol of that name; nil when it has none.
    // NilObjectException for a nil name.
    virtual CFTypeRef GetDataPointerForName(const std::shared_ptr<CFString> &name) const;
    virtual std::shared_ptr<CFString> Copyright() const;
    // "" when absent or not a string.
    virtual QString shortVersionString() const;

    CFBundleRef bundleRef() const { return static_cast<CFBundleRef>(Handle()); }

    // A new wrapper of the running application's bundle on every call.
    static std::shared_ptr<CFBundle> MainBundle();
    static qint32 CFBundleGetTypeID();
    // Nil when no loaded bundle has the identifier; NilObjectException for a nil identifier.
    static std::shared_ptr<CFBundle>
    GetBundleWithIdentifier(const std::shared_ptr<CFString> &identifier);
    static std::shared_ptr<CFBundle> CarbonBundle();
    // "com.apple.Carbon": the same wrapper on every call.
    static std::shared_ptr<CFString> CarbonIdentifier();
    // The bundle of a folder holding Contents/Info.plist; nil for any other item.
    // NilObjectException for a nil item or one of which no URL can be made.
    static std::shared_ptr<CFBundle> CreateWithFolderitem(const std::shared_ptr<FolderItem> &item);
    // "com.apple.Cocoa": a new string on every call.
    static std::shared_ptr<CFString> CocoaIdentifier();
    static std::shared_ptr<CFBundle> CocoaBundle();
    static std::shared_ptr<CFBundle> Create(CFTypeRef ref, bool retain);

private:
    // The Info string under key (retained); nil when absent or of another type.
    std::shared_ptr<CFString> infoString(const char *key) const;
};
