#pragma once

// Helpers applied to file items and dates: paths, sizes, packages, relative date texts, and the
// file manager's "show this item" and "move to the Trash".

#include "framework/date.h"

#include <QString>

#include <memory>
#include <optional>

class FolderItem;

namespace FolderItemExtensions {

// The item's path; "" for a nil item or one of which no URL can be made.
QString POSIXPath(const std::shared_ptr<FolderItem> &item);
// The path with the home folder written as "~" ("~/Pictures/x.jpg"); only a whole folder name
// matches. NilObjectException for a nil item.
QString RelativePath(const std::shared_ptr<FolderItem> &item);
// The file's size as text ("1.23 MB"). NilObjectException for a nil item.
QString FileSize(const std::shared_ptr<FolderItem> &item);
// A byte count as text in decimal units, in the user's number format: "999 b", "1 KB",
// "1.23 MB" with decimals ".00". Bytes and kilobytes never show decimals.
QString AsFileSize(double bytes, const QString &decimals);
// Bytes of a file, or of everything in a folder; links count with their own size, their targets
// are not visited. NilObjectException for a nil item or an entry that cannot be read.
double TrueSize(const std::shared_ptr<FolderItem> &item);
// True for a folder holding a folder named "Contents" (an application bundle).
bool Package(const std::shared_ptr<FolderItem> &item);
// "Today at 10:42 AM", "Yesterday at ...", a weekday name or the abbreviated date, then the short
// time, in the user's locale and time zone. NilObjectException for no date.
QString RelativeDateTime(const std::optional<Date> &date);

// Selects the item in a file manager window: org.freedesktop.FileManager1.ShowItems on the session
// bus, else the desktop opens the item itself when it is a plain folder, or the folder that holds
// it. Returns at once: the file manager's answer is awaited through the calling thread's event
// loop, which opens the folder when the call fails. When neither works a message names the item
// (`name`, as the user knows it: "the backup folder"; by default the folder or its quoted name)
// and says why. An item that does not exist is logged only. NilObjectException for a nil item.
void Reveal(const std::shared_ptr<FolderItem> &item, const QString &name = QString());
// How many Reveals still wait for the file manager's answer (the GUI thread handles them).
int RevealsPending();
// Moves the item into the user's Trash (the freedesktop Trash, so it can be restored from there).
// A failure leaves the item where it was and goes to the system log only. NilObjectException for a
// nil item.
void MoveToTrash(const std::shared_ptr<FolderItem> &item);

QString kDateAtTime(const QString &language = QString());
QString kDayOfWeekToday(const QString &language = QString());
QString kDayOfWeekTomorrow(const QString &language = QString());
QString kDayOfWeekYesterday(const QString &language = QString());
QString kDayOfWeekSunday(const QString &language = QString());
QString kDayOfWeekMonday(const QString &language = QString());
QString kDayOfWeekTuesday(const QString &language = QString());
QString kDayOfWeekWednesday(const QString &language = QString());
QString kDayOfWeekThursday(const QString &language = QString());
QString kDayOfWeekFriday(const QString &language = QString());
QString kDayOfWeekSaturday(const QString &language = QString());

} // namespace FolderItemExtensions
