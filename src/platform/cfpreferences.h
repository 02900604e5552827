#pragma once

// The application's preference domain: the per-user store under the main bundle's identifier.
// Values stay in memory until Synchronize writes the domain's file; nothing else writes it.
// Typed reads give the caller's default for a key that is absent or holds a value of another type
// (a hand-edited file can hold anything).

#include "platform/cfstring.h"

#include <QString>

#include <memory>

class CFPreferences
{
public:
    // The stored value, owned by the caller (wrap it with retain false or release it); nil when
    // absent. Uses the application id when it is filled, else the main bundle's identifier without
    // filling it. NilObjectException for a nil key or a main bundle without identifier.
    static CFTypeRef CopyAppValue(const std::shared_ptr<CFString> &key);
    // Stores value (nil removes the key); the caller keeps its reference.
    static void SetValue(const std::shared_ptr<CFString> &key, CFTypeRef value);
    // Writes pending changes to disk; false when the file could not be written.
    static bool Synchronize();

    static QString StringValue(const QString &key, const QString &defaultValue);
    static void setStringValue(const QString &key, const QString &value);
    // Stored as a 32-bit integer number.
    static qint32 IntegerValue(const QString &key, qint32 defaultValue);
    static void setIntegerValue(const QString &key, qint32 value);

    // The domain's application id: nil until the first SetValue, Synchronize or typed read.
    static std::shared_ptr<CFString> AppID();

    // Forgets the application id and every value read or written so far without saving them
    // (tests that switch main bundles or configuration folders).
    static void resetForTesting();

private:
    static CFStringRef filledAppID();
    // The value under key when it has the type (owned by the caller); nullptr otherwise.
    static CFTypeRef copyValueOfType(const QString &key, CFTypeID type);
};
