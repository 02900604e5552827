#pragma once

// System bundles: a folder with Contents/Info.plist (an application bundle), its Info dictionary
// and its localised strings; plus the built-in framework bundle whose data symbols are the
// registered system constants.

#include "os/cfcollections.h"
#include "os/cfruntime.h"
#include "os/cfstrings.h"
#include "platform/cfurlref.h"

#include <QString>

namespace os {

class BundleObject final : public Object
{
public:
    // folder: the bundle's own folder (Glarvin.app). info: the Info dictionary (owned; never null).
    // symbols: true for the built-in framework bundle that owns the system constants.
    BundleObject(QString folder, CFDictionaryRef info, bool symbols);
    ~BundleObject() override;
    const QString &folder() const { return m_folder; }
    CFDictionaryRef info() const { return m_info; }
    bool hasSymbols() const { return m_symbols; }
    QString description() const override;

private:
    QString m_folder;
    CFDictionaryRef m_info;
    bool m_symbols;
};

CFTypeID bundleTypeId();

} // namespace os

using CFBundleRef = const os::BundleObject *;

// The identifier of the built-in bundle that holds the system constants.
inline constexpr char kSystemFrameworkIdentifier[] = "com.apple.Carbon";

CFTypeID CFBundleGetTypeID();

// The running application's bundle (borrowed, lives for the whole run): the folder two levels above
// the executable when the executable sits in <bundle>/Contents/MacOS and Contents/Info.plist
// exists, or the folder given to setMainBundleFolder. Otherwise a bundle of the executable's folder
// with an empty Info dictionary (no identifier), as for a program outside any bundle.
CFBundleRef CFBundleGetMainBundle();
// Makes folder the main bundle from now on (tests, and the program started from a build tree).
// An empty folder returns to the executable's own bundle.
void setMainBundleFolder(const QString &folder);

// A loaded bundle with that identifier (borrowed): the main bundle or the built-in framework
// bundle; nullptr for any other identifier.
CFBundleRef CFBundleGetBundleWithIdentifier(CFStringRef identifier);
// A new bundle of the folder a "file:" URL names; nullptr when the folder has no
// Contents/Info.plist. An Info.plist that cannot be read gives a bundle with an empty Info
// dictionary and a line in the log.
CFBundleRef CFBundleCreate(CFAllocatorRef allocator, CFURLRef url);

// Borrowed; nullptr when the Info dictionary has no string under "CFBundleIdentifier".
CFStringRef CFBundleGetIdentifier(CFBundleRef bundle);
// Borrowed value of the Info dictionary, of whatever type it is; nullptr when absent.
CFTypeRef CFBundleGetValueForInfoDictionaryKey(CFBundleRef bundle, CFStringRef key);
// A new URL of the bundle's folder (ending with "/").
CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle);
// A new string: the text of key in Resources/<language>.lproj/<table>.strings for the first of the
// user's languages that has one (then English and Base); else value when it is not empty, else key.
// table nullptr or empty means "Localizable".
CFStringRef CFBundleCopyLocalizedString(CFBundleRef bundle, CFStringRef key, CFStringRef value,
                                        CFStringRef table);
// The address of a data symbol of the bundle; nullptr when it has none of that name (only the
// built-in framework bundle has symbols).
const void *CFBundleGetDataPointerForName(CFBundleRef bundle, CFStringRef name);
