/*
 * Adds file operations that users see to FolderItem: paths relative to home, sizes, the total size
 * of a folder tree, package detection, relative dates, revealing an item in the file manager, and
 * moving it to the trash. The texts come from filetexts, fed with the system's home folder,
 * locale, zone and localized day words. Reveal calls the desktop file manager over the session bus
 * without waiting. Its answer arrives through the caller's event loop, and on error Reveal falls
 * back to opening the folder. s_revealsPending counts answers still outstanding.
 */
#include "platform/folderitemextensions.h"

#include "framework/folderitem.h"
#include "framework/linkopener.h"
#include "framework/localized.h"
#include "framework/nilcheck.h"
#include "framework/specialfolder.h"
#include "framework/systemlog.h"
#include "platform/cfurl.h"
#include "platform/filetexts.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFile>
#include <QLocale>
#include <QTimeZone>
#include <QUrl>

#include <atomic>

#include <sys/stat.h>

namespace FolderItemExtensions {

QString POSIXPath(const std::shared_ptr<FolderItem> &item)
{
    const auto url = CFURL::CreateWithFolderitem(item);
    // Empty when no URL can be made for the item.
    return url ? url->POSIXPath() : QString();
}

QString RelativePath(const std::shared_ptr<FolderItem> &item)
{
    // Rejects a nil item before any path is computed, since POSIXPath alone would give "".
    checked(item);
    return filetexts::relativePath(POSIXPath(item), POSIXPath(SpecialFolder::Home()));
}

QString FileSize(const std::shared_ptr<FolderItem> &item)
{
    // ".00" gives two decimals from megabytes up.
    return AsFileSize(static_cast<double>(checked(item).Length()), QStringLiteral(".00"));
}

QString AsFileSize(double bytes, const QString &decimals)
{
    return filetexts::fileSize(bytes, decimals, QLocale());
}

namespace {

// The size of an entry itself: a link's own size, not its target's.
double ownSize(const FolderItem &entry)
{
    struct stat st = {};
    // lstat reports a link's own size instead of following it; an entry it cannot read throws
    // instead of being skipped.
    if (::lstat(QFile::encodeName(entry.POSIXPath()).constData(), &st) != 0)
        throw NilObjectException(QStringLiteral("Cannot read “%1”").arg(entry.POSIXPath()));
    return static_cast<double>(st.st_size);
}

} // namespace

double TrueSize(const std::shared_ptr<FolderItem> &item)
{
    const FolderItem &folder = checked(item);
    if (!folder.Directory())
        return static_cast<double>(folder.Length());
    double sum = 0;
    const int count = folder.Count();
    // Entries are numbered from 1 to Count.
    for (int i = 1; i <= count; ++i) {
        const auto entry = folder.TrueItem(i);
        if (!entry)
            throw NilObjectException(
                QStringLiteral("Entry %1 of “%2” cannot be read").arg(i).arg(folder.POSIXPath()));
        // Subfolders add their own recursive totals; every other entry adds its own size.
        sum += entry->Directory() ? TrueSize(entry) : ownSize(*entry);
    }
    return sum;
}

bool Package(const std::shared_ptr<FolderItem> &item)
{
    const FolderItem &folder = checked(item);
    if (!folder.Directory())
        return false;
    const auto contents = folder.TrueChild(QStringLiteral("Contents"));
    // A folder is a package when it holds a "Contents" folder; a file by that name does not count.
    return contents && contents->Directory();
}

QString RelativeDateTime(const std::optional<Date> &date)
{
    const Date &d = checked(date);
    // Filled from the localized texts in the Sunday-first order that filetexts expects.
    filetexts::DayWords words;
    const QString weekdays[] = {kDayOfWeekSunday(),
                                kDayOfWeekMonday(),
                                kDayOfWeekTuesday(),
                                kDayOfWeekWednesday(),
                                kDayOfWeekThursday(),
                                kDayOfWeekFriday(),
                                kDayOfWeekSaturday()};
    std::copy(std::begin(weekdays), std::end(weekdays), std::begin(words.weekdays));
    words.today = kDayOfWeekToday();
    words.tomorrow = kDayOfWeekTomorrow();
    words.yesterday = kDayOfWeekYesterday();
    words.dateAtTime = kDateAtTime();
    return filetexts::relativeDateTime(d.toQDateTime(),
                                       QDateTime::currentDateTime(),
                                       QLocale::system(),
                                       QTimeZone::systemTimeZone(),
                                       words);
}

namespace {

const QString kFileManagerService = QStringLiteral("org.freedesktop.FileManager1");
const QString kFileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");
constexpr int kFileManagerTimeoutMs = 5000;

// The session bus of the environment as it is now, so a bus started later (a desktop session
// restarted, a private bus in tests) is found.
QDBusConnection sessionBus()
{
    // A connection named after the current address is reused while it is still connected; a
    // changed address gets a connection of its own.
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (address.isEmpty())
        return QDBusConnection::sessionBus();
    const QString name = QStringLiteral("glarvin-session:") + address;
    QDBusConnection bus(name);
    if (bus.isConnected())
        return bus;
    // The old connection is dropped first, because connecting under a name that is already
    // registered returns the existing, dead connection.
    QDBusConnection::disconnectFromBus(name);
    return QDBusConnection::connectToBus(address, name);
}

// Opens the folder, for want of a file manager that selects the item in it.
void openFolderInstead(const QString &path, const QString &folder, const QString &name,
                       const QString &whyNot)
{
    // Logged only when the folder cannot be opened either; whyNot holds the reason the file
    // manager was not used.
    if (!ShowURL(QUrl::fromLocalFile(folder), name))
        SystemLog(QStringLiteral("Cannot show “%1”: %2").arg(path, whyNot));
}

} // namespace

namespace {
// Reveals whose file-manager answer has not been handled yet.
std::atomic<int> s_revealsPending{0};
} // namespace

int RevealsPending()
{
    // Lets a caller wait, by running its event loop, until every Reveal answer has been handled.
    return s_revealsPending;
}

void Reveal(const std::shared_ptr<FolderItem> &item, const QString &name)
{
    const FolderItem &target = checked(item);
    const QString path = target.POSIXPath();
    if (!target.Exists()) {
        SystemLog(QStringLiteral("Cannot show “%1”: it does not exist.").arg(path));
        return;
    }
    // A plain folder is shown by opening it; a file or a bundle by opening the folder around it.
    const auto parent = target.Parent();
    // Also true for an item without a parent, which has no outer folder to open.
    const bool ownFolder = !parent || (target.Directory() && !Package(item));
    const QString folder = ownFolder ? path : parent->POSIXPath();
    // A name given by the caller wins; otherwise the text says whether the item's own folder or
    // its outer folder is being opened.
    const QString named = !name.isEmpty() ? name
                          : ownFolder     ? QStringLiteral("the folder “%1”").arg(target.Name())
                                      : QStringLiteral("the folder of “%1”").arg(target.Name());
    QDBusConnection bus = sessionBus();
    if (!bus.isConnected()) {
        openFolderInstead(path, folder, named, QStringLiteral("no session bus"));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        kFileManagerService, kFileManagerPath, kFileManagerService, QStringLiteral("ShowItems"));
    // ShowItems takes a list of URIs and a startup id, left empty here.
    call << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
    // Asked without waiting: a file manager that is slow to start must not freeze the caller's
    // thread. Its answer, or the lack of one, arrives through the caller's event loop.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kFileManagerTimeoutMs));
    // Counted before the answer can arrive, and decremented in the handler whether the call
    // succeeded or failed.
    ++s_revealsPending;
    // The watcher is the context object, so the handler runs in its thread, and deleteLater frees
    // it once the answer is in.
    QObject::connect(watcher,
                     &QDBusPendingCallWatcher::finished,
                     watcher,
                     [path, folder, named](QDBusPendingCallWatcher *finished) {
                         finished->deleteLater();
                         --s_revealsPending;
                         // An error covers a missing file manager as well as no answer within 5000
                         // ms.
                         if (finished->isError())
                             openFolderInstead(path, folder, named, finished->error().message());
                     });
}

void MoveToTrash(const std::shared_ptr<FolderItem> &item)
{
    const QString path = checked(item).POSIXPath();
    QFile file(path);
    // A failure is logged, not thrown, so the caller goes on either way.
    if (!file.moveToTrash())
        SystemLog(
            QStringLiteral("Cannot move “%1” to the Trash: %2").arg(path, file.errorString()));
}

} // namespace FolderItemExtensions

// Defines the localized day words and pattern used by RelativeDateTime, with their English
// wording.
#define GLARVIN_FOLDERITEM_TEXT(name, english)                                                     \
    GLARVIN_LOCALIZED_TEXT(FolderItemExtensions, "FolderItemExtensions", name, english)

GLARVIN_FOLDERITEM_TEXT(kDateAtTime, QStringLiteral("<date> at <time>"))
GLARVIN_FOLDERITEM_TEXT(kDayOfWeekToday, QStringLiteral("Today"))
GLARVIN_FOLDERITEM_TEXT(kDayOfWeekTomorrow, QStringLiteral("Tomorrow"))
GLARVIN_FOLDERITEM_TEXT(kDayOfWeekYesterday, QStringLiteral("Yesterday"))
GLARVIN_FOLDERITEM_TEXT(kDayOfWeekSunday, QStringLiteral("Sunday"))
GLARVIN_FOLDERITEM_TEXT(kDayOfWeekMonday, QStringLiteral("Monday"))
GLARVIN_FOLDERITEM_TEXT(kDayOfWeekTuesday, QStringLiteral("Tuesday"))
GLARVIN_FOLDERITEM_TEXT(kDayOfWeekWednesday, QStringLiteral("Wednesday"))
GLARVIN_FOLDERITEM_TEXT(kDayOfWeekThursday, QStringLiteral("Thursday"))
GLARVIN_FOLDERITEM_TEXT(kDayOfWeekFriday, QStringLiteral("Friday"))
GLARVIN_FOLDERITEM_TEXT(kDayOfWeekSaturday, QStringLiteral("Saturday"))

#undef GLARVIN_FOLDERITEM_TEXT
