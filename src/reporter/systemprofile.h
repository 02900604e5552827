#pragma once

#include <QLocale>
#include <QString>

#include <array>
#include <functional>
#include <optional>

// What the reporter knows about the computer, read from the system's own files: /proc/cpuinfo,
// /proc/meminfo, /sys/class/dmi/id, /sys/class/drm, /etc/os-release, the PCI name table, uname and
// the locale. No tool runs and no shell is involved. The facts are laid out as a system profile:
// per data type a text of "Key: Value" lines grouped in blocks separated by empty lines, which the
// reporter then searches by key.
namespace reporter {

class SystemProfile
{
public:
    // The folder the system files are read under: "/" in the program; tests point it at a tree of
    // fixtures (proc/, sys/, etc/, usr/share/misc/pci.ids, Library/Frameworks/).
    static QString root();
    static void setRootForTesting(const QString &root);

    struct Kernel
    {
        QString release; // "6.1.0-18-amd64"
        QString machine; // "x86_64"
    };
    // uname's release and machine, or the ones tests set.
    static Kernel kernel();
    static void setKernelForTesting(std::optional<Kernel> kernel);

    // The profile text of "SPHardwareDataType", "SPSoftwareDataType" or "SPDisplaysDataType";
    // "" for any other data type. Facts the system does not give are left out.
    static QString dataTypeText(const QString &dataType);

    // "<system name> <version> (<kernel release>)", e.g. "Debian GNU/Linux 12 (6.1.0-18-amd64)".
    static QString systemVersionText();
    // The kernel release's first three numbers (6, 1, 0); 0 where a number is missing.
    static std::array<int, 3> kernelVersionNumbers();
    // The resident memory of this process in bytes; 0 when /proc does not say.
    static quint64 residentBytes();
};

// Microseconds since the computer started (the clock that also counts suspended time), or the
// clock tests set; the reporter's tick counter is this clock in sixtieths of a second.
double microseconds();
void setMicrosecondsForTesting(std::function<double()> clock);

// The English name of a classic language code ("English" for 0, "Welsh" for 128); "" for a code
// the table lacks.
QString languageName(int code);
// The classic language code of a locale (its language, with the script or country where the
// table tells them apart: Traditional/Simplified Chinese, Flemish, Arabic-script Azerbaijani and
// Malay, Mongolian); the C locale counts as English; -1 for a language the table lacks.
int languageCode(const QLocale &locale);

} // namespace reporter
