/*
 * Typed accessors that tie each preference to one fixed key and pass reads and writes straight to
 * CFPreferences. Integer and string preferences use its typed helpers with a fallback value, while
 * the file information panel's size is stored and read back as an array object.
 */
#include "platform/prefs.h"

#include "framework/nilcheck.h"
#include "platform/cfpreferences.h"

namespace {

const QString kStrength = QStringLiteral("Strength");
const QString kLastPictureCount = QStringLiteral("lastPictureCount");
const QString kWindowSize = QStringLiteral("windowSize");
const char kFileInfoWindowSize[] = "FileInfoWindow.Size";

} // namespace

qint32 Prefs::Strength()
{
    // 100 is what a read gives when the key was never stored.
    return CFPreferences::IntegerValue(kStrength, 100);
}

void Prefs::setStrength(qint32 value)
{
    CFPreferences::setIntegerValue(kStrength, value);
}

qint32 Prefs::lastPictureCount()
{
    return CFPreferences::IntegerValue(kLastPictureCount, -1);
}

void Prefs::setLastPictureCount(qint32 value)
{
    CFPreferences::setIntegerValue(kLastPictureCount, value);
}

QString Prefs::windowSize()
{
    return CFPreferences::StringValue(kWindowSize, QString());
}

void Prefs::setWindowSize(const QString &value)
{
    CFPreferences::setStringValue(kWindowSize, value);
}

std::shared_ptr<CFArray> Prefs::fileInfoWindowSize()
{
    CFTypeRef value = CFPreferences::CopyAppValue(std::make_shared<CFString>(kFileInfoWindowSize));
    // A stored value of any other type is released here and reported as absent rather than handed
    // out as an array.
    if (CFGetTypeID(value) != CFArrayGetTypeID()) {
        CFRelease(value);
        return nullptr;
    }
    return CFArray::Create(value, false);
}

void Prefs::setFileInfoWindowSize(const std::shared_ptr<CFArray> &value)
{
    CFPreferences::SetValue(std::make_shared<CFString>(kFileInfoWindowSize),
                            checked(value).Handle());
}
