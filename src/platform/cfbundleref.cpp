/*
 * Implements the system bundle functions over a bundle object that keeps a folder path and an
 * owned Info dictionary read from Contents/Info.plist. The main bundle and the system framework
 * bundle are made lazily and shared through one mutex-guarded record that lives for the whole run.
 * setMainBundleFolder replaces the main bundle but keeps earlier ones alive. CFBundleCreate makes
 * a new bundle per call for its caller to own; Info values, identifiers and shared bundles are
 * returned borrowed.
 */
#include "platform/cfbundleref.h"

#include "framework/localized.h"
#include "framework/systemlog.h"
#include "os/cfconstants.h"
#include "platform/propertylist.h"
#include "platform/systemkeys.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QUrl>

#include <mutex>
#include <vector>

namespace os {

// Takes over info, which the destructor releases, so callers pass a reference they own. symbols
// marks the bundle whose data symbols can be looked up.
BundleObject::BundleObject(QString folder, CFDictionaryRef info, bool symbols)
    : Object(bundleTypeId())
    , m_folder(std::move(folder))
    , m_info(info)
    , m_symbols(symbols)
{}

BundleObject::~BundleObject()
{
    CFRelease(m_info);
}

QString BundleObject::description() const
{
    return QStringLiteral("CFBundle <%1>").arg(m_folder);
}

CFTypeID bundleTypeId()
{
    // The type is registered on first use only; the static's initialisation runs once even with
    // concurrent callers.
    static const CFTypeID id = registerType("CFBundle");
    return id;
}

} // namespace os

namespace {

const os::BundleObject *bundle(CFBundleRef ref)
{
    return os::objectOfType<os::BundleObject>(ref, os::bundleTypeId());
}

CFDictionaryRef emptyDictionary()
{
    return CFDictionaryCreateMutable(nullptr, 0, nullptr, nullptr);
}

// The Info dictionary of a bundle folder (owned); empty when the file is missing or damaged.
CFDictionaryRef readInfo(const QString &folder)
{
    const QString path = folder + QStringLiteral("/Contents/Info.plist");
    const auto root = propertylist::readFile(path, 4 * 1024 * 1024);
    // A failed read and a root of another type both log the cause and give an empty dictionary, so
    // the bundle is still made.
    if (!root || root->type != PlistValue::Type::DictionaryValue) {
        SystemLog(QStringLiteral("Cannot read the bundle information in %1: %2")
                      .arg(path, root ? QStringLiteral("it holds no dictionary") : root.cause()));
        return emptyDictionary();
    }
    return static_cast<CFDictionaryRef>(propertylist::createObject(*root));
}

bool isBundleFolder(const QString &folder)
{
    return QFileInfo(folder + QStringLiteral("/Contents/Info.plist")).isFile();
}

// The bundles of the run, made once; guarded by mutex.
struct Loaded
{
    std::mutex mutex;
    QString mainFolder; // set by setMainBundleFolder
    CFBundleRef main = nullptr;
    CFBundleRef framework = nullptr;
    std::vector<CFBundleRef> replaced; // earlier main bundles, kept for holders of borrowed ones
};

Loaded &loaded()
{
    // The record is allocated and never deleted, so bundles handed out stay valid until the
    // process ends.
    static Loaded *l = new Loaded; // lives for the whole run, like the system's loaded bundles
    return *l;
}

CFBundleRef makeMainBundle(const QString &chosen)
{
    if (!chosen.isEmpty())
        return new os::BundleObject(QDir::cleanPath(chosen), readInfo(chosen), false);
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QDir macos = QFileInfo(exe).dir();
    const QString root = QDir::cleanPath(macos.absolutePath() + QStringLiteral("/../.."));
    // For /opt/App.app/Contents/MacOS/app, the executable's folder is MacOS, so /opt/App.app is
    // used if it holds Contents/Info.plist. Otherwise the executable's own folder becomes the
    // bundle, with no Info values.
    if (macos.dirName() == QLatin1String("MacOS") && isBundleFolder(root))
        return new os::BundleObject(root, readInfo(root), false);
    return new os::BundleObject(macos.absolutePath(), emptyDictionary(), false);
}

QStringList languageFolders()
{
    QStringList out;
    for (QString language : QLocale::system().uiLanguages()) {
        // For the UI languages "de-CH" and "fr", the list becomes de_CH, de, fr, en, English,
        // Base. removeDuplicates keeps the first of any repeat, so the order sets the search
        // priority.
        language.replace(QLatin1Char('-'), QLatin1Char('_'));
        out << language;
        const qsizetype cut = language.indexOf(QLatin1Char('_'));
        if (cut > 0)
            out << language.left(cut);
    }
    out << QStringLiteral("en") << QStringLiteral("English") << QStringLiteral("Base");
    out.removeDuplicates();
    return out;
}

} // namespace

CFTypeID CFBundleGetTypeID()
{
    return os::bundleTypeId();
}

CFBundleRef CFBundleGetMainBundle()
{
    Loaded &l = loaded();
    std::lock_guard lock(l.mutex);
    if (!l.main)
        l.main = makeMainBundle(l.mainFolder);
    return l.main;
}

void setMainBundleFolder(const QString &folder)
{
    Loaded &l = loaded();
    std::lock_guard lock(l.mutex);
    l.mainFolder = folder;
    // Earlier callers may still hold the old bundle (borrowed): it stays alive for the run.
    if (l.main)
        l.replaced.push_back(l.main);
    l.main = makeMainBundle(folder);
}

CFBundleRef CFBundleGetBundleWithIdentifier(CFStringRef identifier)
{
    if (!identifier)
        return nullptr;
    const QString id = os::stringText(identifier);
    // The system framework bundle is made once here. It has no folder, an Info dictionary holding
    // only its identifier, and is the only bundle made with symbols.
    if (id == QLatin1String(kSystemFrameworkIdentifier)) {
        Loaded &l = loaded();
        std::lock_guard lock(l.mutex);
        if (!l.framework) {
            CFMutableDictionaryRef info = CFDictionaryCreateMutable(nullptr, 0, nullptr, nullptr);
            CFStringRef key = os::createString(QStringLiteral("CFBundleIdentifier"));
            CFStringRef value = os::createString(id);
            CFDictionarySetValue(info, key, value);
            CFRelease(key);
            CFRelease(value);
            l.framework = new os::BundleObject(QString(), info, true);
        }
        return l.framework;
    }
    CFBundleRef main = CFBundleGetMainBundle();
    CFStringRef mainId = CFBundleGetIdentifier(main);
    // Any other identifier matches only the main bundle; bundles made by CFBundleCreate are never
    // found here.
    return (mainId && os::stringText(mainId) == id) ? main : nullptr;
}

CFBundleRef CFBundleCreate(CFAllocatorRef, CFURLRef url)
{
    // url is read as a POSIX path; a URL with no path, or a folder without Contents/Info.plist,
    // gives nullptr.
    CFStringRef path = CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle);
    if (!path)
        return nullptr;
    const QString folder = os::stringText(path);
    CFRelease(path);
    if (!isBundleFolder(folder))
        return nullptr;
    return new os::BundleObject(folder, readInfo(folder), false);
}

CFStringRef CFBundleGetIdentifier(CFBundleRef ref)
{
    CFStringRef key = os::createString(QStringLiteral("CFBundleIdentifier"));
    CFTypeRef value = CFBundleGetValueForInfoDictionaryKey(ref, key);
    CFRelease(key);
    // The string is borrowed from the Info dictionary, and an identifier that is not a string
    // reads as none.
    return CFGetTypeID(value) == CFStringGetTypeID() ? static_cast<CFStringRef>(value) : nullptr;
}

CFTypeRef CFBundleGetValueForInfoDictionaryKey(CFBundleRef ref, CFStringRef key)
{
    const os::BundleObject *b = bundle(ref);
    if (!b || !key)
        return nullptr;
    return CFDictionaryGetValue(b->info(), key);
}

CFURLRef CFBundleCopyBundleURL(CFBundleRef ref)
{
    const os::BundleObject *b = bundle(ref);
    if (!b)
        return nullptr;
    CFStringRef path = os::createString(b->folder().isEmpty() ? QStringLiteral("/") : b->folder());
    CFURLRef url = CFURLCreateWithFileSystemPath(nullptr, path, kCFURLPOSIXPathStyle, true);
    CFRelease(path);
    return url;
}

CFStringRef CFBundleCopyLocalizedString(CFBundleRef ref, CFStringRef key, CFStringRef value,
                                        CFStringRef table)
{
    const os::BundleObject *b = bundle(ref);
    if (!b || !key)
        return nullptr;
    const QString k = os::stringText(key);
    QString t = table ? os::stringText(table) : QString();
    // For key "Open", an empty table and the system language fr-FR, the files tried are
    // Resources/fr_FR.lproj/Localizable.strings, then fr.lproj, en.lproj, English.lproj and
    // Base.lproj, and the first holding the key wins.
    if (t.isEmpty())
        t = QStringLiteral("Localizable");
    const QString resources = b->folder() + QStringLiteral("/Contents/Resources/");
    for (const QString &language : languageFolders()) {
        QFile file(resources + language + QStringLiteral(".lproj/") + t +
                   QStringLiteral(".strings"));
        // Tables over 8 MiB and files that cannot be opened are skipped, not treated as errors.
        if (file.size() > 8 * 1024 * 1024 || !file.open(QIODevice::ReadOnly))
            continue;
        // Read as the program's own texts are: a damaged table gives no entries at all.
        const auto entries = framework::parseStringsTable(file.readAll());
        if (!entries)
            continue;
        const auto found = entries->constFind(k);
        if (found != entries->constEnd())
            return os::createString(*found);
    }
    const QString v = value ? os::stringText(value) : QString();
    // When no table holds the key, the result is value when it is non-empty and otherwise the key
    // itself, in both cases as a new owned string.
    return os::createString(v.isEmpty() ? k : v);
}

const void *CFBundleGetDataPointerForName(CFBundleRef ref, CFStringRef name)
{
    const os::BundleObject *b = bundle(ref);
    // Only the synthesised framework bundle has symbols, so every other bundle answers nullptr.
    if (!b || !name || !b->hasSymbols())
        return nullptr;
    // systemkeys::registerAll runs before each lookup, and the pointer is looked up by name alone,
    // not per bundle.
    systemkeys::registerAll();
    return os::dataPointerForName(os::stringText(name).toStdString());
}
