#pragma once

// System services that belong to no wrapper class: system constants by symbol name, ranges, the
// system version, the user's name, the type identifier and kind of a file, the help book, and the
// immediate end of the process.

#include "platform/cfstring.h"

#include "os/cfruntime.h"

#include <QString>

#include <functional>
#include <memory>

class FolderItem;

namespace CoreFoundation {

// The system string constant of a symbol name ("kCGImagePropertyExifDictionary"), in a new wrapper
// that adds its own reference, on every call. RuntimeException
// "No such Const as "<name>" in com.apple.carbon" when there is no such symbol.
std::shared_ptr<CFString> k(const QString &name);
// The address of a data symbol (a callback table, the variable holding a constant); nullptr when
// there is none.
const void *CConP(const QString &name);

// Location and length truncated toward zero and saturated at the 64-bit range; a value that is
// not finite gives 0.
CFRange CFRangeMake(float location, float length);

// The system version in the "sysv" form (0x1068 is 10.6.8). This system always answers one that
// selects the newest code paths.
qint32 SystemVersion();
inline constexpr qint32 kSystemVersion = 0x1099;

// The user's account name (short) or full name (from the account's GECOS field, "" when there is
// none), in a new wrapper.
std::shared_ptr<CFString> CopyUserName(bool shortName);

// The file's uniform type identifier ("public.jpeg"); "" when the type service knows none.
// NilObjectException for a nil item.
QString UTType(const std::shared_ptr<FolderItem> &item);
// The file's kind as users read it: the type's description, else the desktop's kind of the file,
// else kKindUnknown.
QString Kind(const std::shared_ptr<FolderItem> &item);
QString kKindUnknown(const QString &language = QString());

// The type identifiers and their descriptions come from the imaging layer's table, which registers
// itself at start-up (the platform layer does not link it). Without a service, files have no type.
struct FileTypeService
{
    // The preferred identifier of a file ("" for none).
    std::function<QString(const FolderItem &item)> identifier;
    // The description of an identifier ("" for none).
    std::function<QString(const QString &identifier)> description;
};
void setFileTypeService(FileTypeService service);

// The reference's address as an integer (the full width of a pointer); 0 for nullptr. With retain
// true, one reference is added that the receiver of the integer then owns.
qintptr HandleToInteger(CFTypeRef ref, bool retain);

// The help book: HTML pages in the main bundle's Resources/<CFBundleHelpBookFolder>/, index.html
// being the start page. Register reads the book's name and checks the book (failures only to the
// system log); DisplayPage opens a page at an anchor in the user's browser, the start page for an
// empty page, and shows "Unable to Display the help." when no book is registered, or, with the
// page's link and the reason, when no browser could be asked to show the page.
void AppleHelpRegister();
void AppleHelpDisplayPage(const QString &page, const QString &anchor);
// The registered book's name; nil before AppleHelpRegister and when the bundle declares none.
std::shared_ptr<CFString> HelpBookName();

// Ends the process at once with status 173: no quit sequence, no preference flush, no cleaning up
// by destructors; only the logs and standard streams are flushed.
[[noreturn]] void killApplication();
inline constexpr int kKillStatus = 173;

} // namespace CoreFoundation
