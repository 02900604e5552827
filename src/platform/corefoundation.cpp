/*
 * Gathers system services that have no wrapper class of their own: symbol lookups in the system
 * framework, ranges, the user's name, a file's type and kind, the help book, and ending the
 * process at once. One mutex guards the shared state: the file type service and the registered
 * help book's name and folder. Type and kind answers exist only after setFileTypeService has been
 * called. AppleHelpRegister must run before AppleHelpDisplayPage, which otherwise reports that no
 * book is registered. Readers copy the state under the lock and then work outside it.
 */
#include "platform/corefoundation.h"

#include "framework/dialogs.h"
#include "framework/exceptions.h"
#include "framework/folderitem.h"
#include "framework/linkopener.h"
#include "framework/localized.h"
#include "framework/nilcheck.h"
#include "framework/systemlog.h"
#include "framework/variant.h"
#include "os/cfconstants.h"
#include "platform/cfbundle.h"
#include "platform/cfbundleref.h"
#include "platform/cfurl.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace CoreFoundation {

namespace {

// Guards s_fileTypes, s_helpBookName and s_helpFolder.
std::mutex s_mutex;
FileTypeService s_fileTypes;
std::shared_ptr<CFString> s_helpBookName;
// Stored in canonical form so AppleHelpDisplayPage can compare it with canonical page paths.
QString s_helpFolder; // the registered book's folder; empty when registration failed

} // namespace

std::shared_ptr<CFString> k(const QString &name)
{
    CFBundleRef framework =
        CFBundleGetBundleWithIdentifier(CFBundle::CarbonIdentifier()->stringRef());
    const CFString symbol(name);
    // The symbol is first looked up in the framework as a data symbol; a missing one throws
    // instead of yielding an empty wrapper.
    if (!CFBundleGetDataPointerForName(framework, symbol.stringRef())) {
        throw RuntimeException(QStringLiteral("No such Const as \"") + name +
                               QStringLiteral("\" in com.apple.carbon"));
    }
    // A plain data symbol (a callback table) holds no object: the wrapper then holds none.
    return std::make_shared<CFString>(os::constantNamed(name.toStdString()), true);
}

const void *CConP(const QString &name)
{
    // Unlike k, this looks up the symbol in the system framework and reports a missing symbol as
    // nullptr instead of throwing.
    const CFString identifier(kSystemFrameworkIdentifier);
    const CFString symbol(name);
    return CFBundleGetDataPointerForName(CFBundleGetBundleWithIdentifier(identifier.stringRef()),
                                         symbol.stringRef());
}

CFRange CFRangeMake(float location, float length)
{
    // Truncated and saturated as the framework makes every floating value whole.
    auto whole = [](float v) -> CFIndex {
        // NaN and infinities become 0 before conversion; finite values are converted through
        // Variant.
        return std::isfinite(v) ? Variant(static_cast<double>(v)).Int64Value() : 0;
    };
    return CFRange{whole(location), whole(length)};
}

qint32 SystemVersion()
{
    return kSystemVersion;
}

std::shared_ptr<CFString> CopyUserName(bool shortName)
{
    QString text;
    // 16384 bytes is the scratch space getpwuid_r fills with the entry's strings; if it is too
    // small, the call fails and the name stays empty.
    std::vector<char> buffer(16384);
    passwd entry = {};
    passwd *found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        // The full name is the GECOS field up to its first comma, trimmed: "Al Smith,Room 4,,"
        // gives "Al Smith".
        if (shortName)
            text = QString::fromLocal8Bit(found->pw_name);
        else if (found->pw_gecos)
            text =
                QString::fromLocal8Bit(found->pw_gecos).section(QLatin1Char(','), 0, 0).trimmed();
    }
    // Only the short name falls back to $USER; a missing full name stays "".
    if (text.isEmpty() && shortName)
        text = qEnvironmentVariable("USER");
    return std::make_shared<CFString>(text);
}

void setFileTypeService(FileTypeService service)
{
    std::lock_guard lock(s_mutex);
    s_fileTypes = std::move(service);
}

namespace {

FileTypeService fileTypes()
{
    std::lock_guard lock(s_mutex);
    // Returned as a copy so the service's functions run outside the lock, and a concurrent
    // setFileTypeService cannot change them during a call.
    return s_fileTypes;
}

} // namespace

QString UTType(const std::shared_ptr<FolderItem> &item)
{
    const FolderItem &file = checked(item);
    const FileTypeService service = fileTypes();
    return service.identifier ? service.identifier(file) : QString();
}

QString Kind(const std::shared_ptr<FolderItem> &item)
{
    // A nil item gives kKindUnknown here instead of the exception UTType would throw.
    if (!item)
        return kKindUnknown();
    const QString type = UTType(item);
    if (type.isEmpty())
        return kKindUnknown();
    const FileTypeService service = fileTypes();
    const QString description = service.description ? service.description(type) : QString();
    if (!description.isEmpty())
        return description;
    // Used only when the type is known but the service gives no description for it.
    if (const auto url = CFURL::CreateWithFolderitem(item)) {
        if (const auto kind = url->Kind())
            return kind->StringValue();
    }
    return kKindUnknown();
}

qintptr HandleToInteger(CFTypeRef ref, bool retain)
{
    if (!ref)
        return 0;
    // The caller then owns the added reference and must release it; without retain, the integer
    // borrows the caller's reference.
    if (retain)
        CFRetain(ref);
    return reinterpret_cast<qintptr>(ref);
}

namespace {

// The folder of the main bundle's help book; empty when the bundle names none.
QString helpFolder()
{
    const auto bundle = CFBundle::MainBundle();
    const auto folderName = CFString::Create(
        bundle->GetValue(std::make_shared<CFString>("CFBundleHelpBookFolder")), true);
    // The Info.plist value is checked to be a non-empty string; any other type or an empty string
    // means no folder.
    if (!folderName || CFGetTypeID(folderName->Handle()) != CFStringGetTypeID() ||
        folderName->StringValue().isEmpty())
        return QString();
    return bundle->URL()->POSIXPath() + QStringLiteral("/Contents/Resources/") +
           folderName->StringValue();
}

const QString kStartPage = QStringLiteral("index.html");

} // namespace

void AppleHelpRegister()
{
    const auto name = CFBundle::MainBundle()->HelpBookName();
    {
        // Cleared before any check, so a registration that fails later leaves the name set but no
        // folder.
        std::lock_guard lock(s_mutex);
        s_helpBookName = name;
        s_helpFolder.clear();
    }
    if (!name)
        return;
    const QString folder = helpFolder();
    const QFileInfo start(folder + QLatin1Char('/') + kStartPage);
    // A book counts as present only if its start page is a readable file; otherwise the failure is
    // only logged, with -ENOENT.
    if (folder.isEmpty() || !start.isFile() || !start.isReadable()) {
        SystemLog(QStringLiteral("Unable to Register Help Book; Error: %1").arg(-ENOENT));
        return;
    }
    std::lock_guard lock(s_mutex);
    // canonicalFilePath resolves links and "..", so the prefix test in AppleHelpDisplayPage
    // compares like with like.
    s_helpFolder = QFileInfo(folder).canonicalFilePath();
}

std::shared_ptr<CFString> HelpBookName()
{
    std::lock_guard lock(s_mutex);
    return s_helpBookName;
}

void AppleHelpDisplayPage(const QString &page, const QString &anchor)
{
    bool registered = false;
    QString folder;
    {
        std::lock_guard lock(s_mutex);
        registered = s_helpBookName != nullptr;
        folder = s_helpFolder;
    }
    if (!registered) {
        MsgBox(QStringLiteral("Unable to Display the help."));
        return;
    }
    // An empty page opens the book at its start page.
    const QString name = page.isEmpty() ? kStartPage : page;
    // canonicalFilePath is empty for a page that does not exist, which then counts as not found.
    const QString path = folder.isEmpty()
                             ? QString()
                             : QFileInfo(folder + QLatin1Char('/') + name).canonicalFilePath();
    int error = 0;
    // Only pages inside the book's folder are opened (a book whose registration failed has none).
    if (path.isEmpty() || !path.startsWith(folder + QLatin1Char('/'))) {
        error = -ENOENT;
    } else {
        QUrl url = QUrl::fromLocalFile(path);
        if (!anchor.isEmpty())
            url.setFragment(anchor);
        // -1 marks a browser that could not be asked; -ENOENT marks a page outside the book or
        // missing.
        if (!ShowURL(url, QStringLiteral("the help")))
            error = -1;
    }
    if (error != 0) {
        SystemLog(QStringLiteral("Unable to display the help page \"%1\"; Error: %2")
                      .arg(page)
                      .arg(error));
    }
}

void killApplication()
{
    // Flushes every C output stream; _exit then skips atexit handlers and static destructors.
    std::fflush(nullptr);
    ::_exit(kKillStatus);
}

} // namespace CoreFoundation

// Defines the localized texts of this file under the "CoreFoundation" group, with their English
// wording.
#define GLARVIN_COREFOUNDATION_TEXT(name, english)                                                 \
    GLARVIN_LOCALIZED_TEXT(CoreFoundation, "CoreFoundation", name, english)

GLARVIN_COREFOUNDATION_TEXT(kKindUnknown, QStringLiteral("Unknown"))

#undef GLARVIN_COREFOUNDATION_TEXT
