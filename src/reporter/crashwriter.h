#pragma once

#include <memory>

class FolderItem;

namespace reporter {

// The program's own crash reports. When a fatal signal arrives (SIGSEGV, SIGBUS, SIGILL, SIGFPE,
// SIGABRT, SIGTRAP, SIGSYS) the handler writes "<display name>_<date-time>_<host>.crash" into the
// reports folder and raises the signal again with its default action, so the process still ends
// by that signal (and a core dump is still made where the system makes one).
//
// The report holds a header of "Key: Value" lines (Process, Path, Identifier, Version, Code Type,
// Date/Time, OS Version, Report Version, Exception Type, Exception Codes, Crashed Thread), the
// crashed thread's frames ("Thread <n> Crashed:", one line per frame: index, image, address,
// symbol + offset) and the "Binary Images:" list of executable mappings ("+" marks an image that
// is not part of the system), which is what the crash digest reads.
//
// The handler is async-signal-safe: everything that needs memory or locks is prepared by install();
// in the handler only system calls run (the symbols come from the image files, read with pread).
// It runs on an alternate stack on the main thread, so a stack overflow there is reported too.
class CrashWriter
{
public:
    // Prepares the report facts and installs the handlers; again later refreshes the facts only.
    static void install();
    // Puts back the handlers that were there before install() (tests).
    static void uninstall();
    // $XDG_STATE_HOME/<bundle id>/DiagnosticReports.
    static std::shared_ptr<FolderItem> reportsFolder();
};

} // namespace reporter
