/*
 * Reads and writes the per-user application preferences under an application id cached in a
 * mutex-guarded static. filledAppID fills that cache from the main bundle on first use. Typed
 * reads go through copyValueOfType, which releases a value of the wrong type so the caller's
 * default is used. Writers wrap key and value in temporaries that keep their references until
 * SetValue returns.
 */
#include "platform/cfpreferences.h"

#include "framework/nilcheck.h"
#include "platform/cfbundle.h"
#include "platform/cfnumber.h"
#include "platform/preferencestore.h"

#include <mutex>

namespace {

// Guards only s_appID; the preference calls themselves run outside the lock.
std::mutex s_mutex;
std::shared_ptr<CFString> s_appID;

} // namespace

std::shared_ptr<CFString> CFPreferences::AppID()
{
    std::lock_guard lock(s_mutex);
    return s_appID;
}

CFStringRef CFPreferences::filledAppID()
{
    std::lock_guard lock(s_mutex);
    // checked rejects a nil main bundle with NilObjectException before Identifier is asked.
    if (!s_appID)
        s_appID = checked(CFBundle::MainBundle()).Identifier();
    // A bundle without identifier leaves it nil; the next call tries again.
    return checked(s_appID).stringRef();
}

CFTypeRef CFPreferences::copyValueOfType(const QString &key, CFTypeID type)
{
    CFStringRef id = filledAppID();
    const CFString k(key);
    CFTypeRef value = CFPreferencesCopyAppValue(k.stringRef(), id);
    // Only a value of the requested type leaves this function; any other owned value is released
    // so it is not leaked.
    if (CFGetTypeID(value) == type)
        return value;
    CFRelease(value);
    return nullptr;
}

CFTypeRef CFPreferences::CopyAppValue(const std::shared_ptr<CFString> &key)
{
    const auto appID = AppID();
    if (appID)
        return CFPreferencesCopyAppValue(checked(key).stringRef(), appID->stringRef());
    // The identifier is looked up on each call and not stored, so AppID stays nil after reads made
    // this way.
    const auto identifier = checked(CFBundle::MainBundle()).Identifier();
    return CFPreferencesCopyAppValue(checked(key).stringRef(), checked(identifier).stringRef());
}

void CFPreferences::SetValue(const std::shared_ptr<CFString> &key, CFTypeRef value)
{
    CFStringRef id = filledAppID();
    CFPreferencesSetAppValue(checked(key).stringRef(), value, id);
}

bool CFPreferences::Synchronize()
{
    return CFPreferencesAppSynchronize(filledAppID());
}

QString CFPreferences::StringValue(const QString &key, const QString &defaultValue)
{
    CFTypeRef value = copyValueOfType(key, CFStringGetTypeID());
    // retain false: the temporary takes over the copied reference and releases it when it dies.
    return value ? CFString(value, false).StringValue() : defaultValue;
}

void CFPreferences::setStringValue(const QString &key, const QString &value)
{
    const auto k = std::make_shared<CFString>(key);
    const CFString v(value);
    // v lends its Handle and keeps its own reference until after SetValue returns.
    SetValue(k, v.Handle());
}

qint32 CFPreferences::IntegerValue(const QString &key, qint32 defaultValue)
{
    CFTypeRef value = copyValueOfType(key, CFNumberGetTypeID());
    return value ? CFNumber(value, false).IntegerValue() : defaultValue;
}

void CFPreferences::setIntegerValue(const QString &key, qint32 value)
{
    const auto k = std::make_shared<CFString>(key);
    // Braces prevent this line from being parsed as a function declaration; Variant(qint32) gives
    // the Int32 kind, stored as a 32-bit integer.
    const CFNumber v{Variant(value)};
    SetValue(k, v.Handle());
}

void CFPreferences::resetForTesting()
{
    {
        std::lock_guard lock(s_mutex);
        // The inner scope drops s_mutex before the store is cleared.
        s_appID.reset();
    }
    preferencestore::forgetAll();
}
