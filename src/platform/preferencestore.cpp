#include "platform/preferencestore.h"

#include "framework/regularfile.h"
#include "framework/specialfolder.h"
#include "framework/systemlog.h"
#include "os/cfcollections.h"
#include "platform/propertylist.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>

#include <map>
#include <mutex>
#include <vector>

namespace {

struct Domain
{
    CFMutableDictionaryRef values = nullptr; // owned
    bool changed = false;
    // The file was there but could not be read: it is kept aside before a new one is written.
    bool unreadable = false;
};

struct Store
{
    std::mutex mutex;
    std::map<QString, Domain> domains;
};

Store &store()
{
    static Store *s = new Store; // lives for the whole run
    return *s;
}

// Preference files larger than this are not ours; a domain that would write a larger one is not
// written (the last good file stays), since its next read would give no preferences at all.
constexpr qint64 kMaxFileBytes = 8 * 1024 * 1024;
// Added to the name of a preferences file that could not be read, when it is kept aside.
constexpr char kUnreadableSuffix[] = ".unreadable";

// Moves a file that could not be read out of the way of the new one, under a name that says so
// and that no earlier such file has: "<file>.unreadable", "<file>.unreadable-2", ... A link or a
// pipe at the file's place is no file of ours and stays (writing refuses it too).
framework::Status keepUnreadableAside(const QString &path)
{
    if (regularfile::notRegular(path) || !QFileInfo::exists(path))
        return {};
    const QByteArray from = QFile::encodeName(path);
    for (int n = 1; n <= 100; ++n) {
        const QString aside = path + QLatin1String(kUnreadableSuffix) +
                              (n == 1 ? QString() : QStringLiteral("-%1").arg(n));
        if (::renameat2(AT_FDCWD,
                        from.constData(),
                        AT_FDCWD,
                        QFile::encodeName(aside).constData(),
                        RENAME_NOREPLACE) == 0) {
            SystemLog(QStringLiteral("The preferences in %1 could not be read; the file is kept "
                                     "as %2.")
                          .arg(path, aside));
            return {};
        }
        if (errno != EEXIST)
            return framework::Failure(
                QStringLiteral("the unreadable file cannot be kept aside as %1: %2")
                    .arg(aside, qt_error_string(errno)));
    }
    return framework::Failure(
        QStringLiteral("the unreadable file cannot be kept aside: too many kept already"));
}

CFMutableDictionaryRef load(const QString &id, bool *unreadable)
{
    const QString path = preferencestore::domainFile(id);
    *unreadable = false;
    if (!QFileInfo::exists(path))
        return CFDictionaryCreateMutable(nullptr, 0, nullptr, nullptr);
    auto root = propertylist::readFile(path, kMaxFileBytes);
    if (!root || root->type != PlistValue::Type::DictionaryValue) {
        // A link or a pipe at the file's place is no file of ours: it stays where it is, and no
        // save replaces it.
        const bool ours = !regularfile::notRegular(path);
        const QString what =
            ours ? QStringLiteral("The file is kept aside as %1%2 when preferences are next saved.")
                       .arg(path, QLatin1String(kUnreadableSuffix))
                 : QStringLiteral("It is left alone, and preferences are not saved in its place.");
        SystemLog(QStringLiteral("The preferences in %1 cannot be read (%2); starting with the "
                                 "defaults. %3")
                      .arg(path, root ? QStringLiteral("no dictionary") : root.cause(), what));
        *unreadable = ours;
        return CFDictionaryCreateMutable(nullptr, 0, nullptr, nullptr);
    }
    // A value the file's form cannot hold again (a date that is outside the years 1 to 9999 in
    // UTC, though its written form was not) is left out here, rather than make every later save
    // of the domain fail.
    std::erase_if(root->dictionary, [&](const PlistValue::Member &member) {
        const auto why = propertylist::unwritable(member.value);
        if (why) {
            SystemLog(QStringLiteral("The preference \"%1\" in %2 is left out: %3.")
                          .arg(member.key, path, *why));
        }
        return why.has_value();
    });
    CFTypeRef values = propertylist::createObject(*root);
    CFMutableDictionaryRef copy =
        CFDictionaryCreateMutableCopy(nullptr, 0, static_cast<CFDictionaryRef>(values));
    CFRelease(values);
    return copy;
}

// An application id names a file in the configuration folder, so it must be a plain file name.
bool validId(const QString &id)
{
    return !id.isEmpty() && !id.startsWith(QLatin1Char('.')) && !id.contains(QLatin1Char('/')) &&
           !id.contains(QChar(0));
}

// The domain of an id, read on first use. Call with the store's mutex held.
Domain &domain(Store &s, const QString &id)
{
    Domain &d = s.domains[id];
    if (!d.values)
        d.values = load(id, &d.unreadable);
    return d;
}

} // namespace

CFTypeRef CFPreferencesCopyAppValue(CFStringRef key, CFStringRef applicationID)
{
    if (!key || !applicationID || !validId(os::stringText(applicationID)))
        return nullptr;
    Store &s = store();
    std::lock_guard lock(s.mutex);
    // A copy: the caller may change it, or read it on another thread while the domain changes.
    const auto stored = propertylist::fromObject(
        CFDictionaryGetValue(domain(s, os::stringText(applicationID)).values, key));
    return stored ? propertylist::createObject(*stored) : nullptr;
}

void CFPreferencesSetAppValue(CFStringRef key, CFTypeRef value, CFStringRef applicationID)
{
    if (!key || !applicationID || !validId(os::stringText(applicationID)))
        return;
    const auto plist = value ? propertylist::fromObject(value) : std::nullopt;
    if (value && !plist) {
        SystemLog(QStringLiteral("The preference \"%1\" was not stored: a %2 cannot be saved.")
                      .arg(os::stringText(key), os::typeName(CFGetTypeID(value))));
        return;
    }
    Store &s = store();
    std::lock_guard lock(s.mutex);
    Domain &d = domain(s, os::stringText(applicationID));
    if (plist) {
        // A copy, so later changes by the caller to its own value do not reach the store.
        CFTypeRef copy = propertylist::createObject(*plist);
        CFDictionarySetValue(d.values, key, copy);
        CFRelease(copy);
    } else {
        CFDictionaryRemoveValue(d.values, key);
    }
    d.changed = true;
}

bool CFPreferencesAppSynchronize(CFStringRef applicationID)
{
    const QString id = applicationID ? os::stringText(applicationID) : QString();
    if (!validId(id))
        return false;
    Store &s = store();
    std::lock_guard lock(s.mutex);
    Domain &d = domain(s, id);
    if (!d.changed)
        return true;
    const auto root = propertylist::fromObject(d.values);
    const QString path = preferencestore::domainFile(id);
    QDir().mkpath(QFileInfo(path).path());
    framework::Status written = root ? framework::Status()
                                     : framework::Failure(QStringLiteral(
                                           "a value that cannot be stored in a property list"));
    if (written && d.unreadable)
        written = keepUnreadableAside(path);
    if (written) {
        d.unreadable = false;
        written = propertylist::writeFile(path, *root, 0600, kMaxFileBytes);
    }
    if (!written) {
        SystemLog(QStringLiteral("The preferences could not be saved to %1: %2")
                      .arg(path, written.cause()));
        return false;
    }
    d.changed = false;
    return true;
}

namespace preferencestore {

QString domainFile(const QString &applicationID)
{
    return SpecialFolder::Preferences()->POSIXPath() + QLatin1Char('/') + applicationID +
           QStringLiteral(".plist");
}

void forgetAll()
{
    Store &s = store();
    std::lock_guard lock(s.mutex);
    for (auto &[id, d] : s.domains)
        CFRelease(d.values);
    s.domains.clear();
}

} // namespace preferencestore
