/*
 * Builds the plain-text system profiles that the reporter searches, drawing on /proc, /sys, the
 * os-release files, the PCI name table and uname. dataTypeText sends each data type to
 * hardwareText, softwareText or displaysText. Each of these assembles indented "Key: Value" lines
 * under header lines and drops any key whose value is empty or a firmware placeholder. Most file
 * reads go through readText or systemPath, so they honour a root that a test sets. The root, a
 * kernel override and a clock override are shared state guarded by one mutex. A table of classic
 * language codes maps locales to codes and names.
 */
#include "systemprofile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <mutex>

namespace reporter {

namespace {

// One mutex guards the three overrides below; every accessor copies the value under the lock and
// works on the copy after releasing it.
std::mutex s_mutex;
// Empty means no override; root() then reports "/".
QString s_root;
// When set, kernel() returns this instead of asking uname.
std::optional<SystemProfile::Kernel> s_kernel;
// When set, microseconds() calls this instead of reading the boot-time clock.
std::function<double()> s_clock;

// System files are small; a bigger one is read only up to this size.
constexpr qint64 kSmallFileCap = 256 * 1024;
// The PCI name table is read up to 8 MiB (8 × 1024 × 1024 bytes); a larger file is cut at that
// size.
constexpr qint64 kPciTableCap = 8 * 1024 * 1024;

// Adds the root as a prefix only when it is neither empty nor "/": root "/tmp/fix" and
// "/proc/meminfo" give "/tmp/fix/proc/meminfo", while root "/" leaves the path unchanged.
QString systemPath(const QString &path)
{
    const QString base = SystemProfile::root();
    if (base.isEmpty() || base == QLatin1String("/"))
        return path;
    return base + path;
}

// A file that cannot be opened and an empty file both give "", which callers treat as a missing
// fact; bytes past the cap are never read.
QString readText(const QString &path, qint64 cap = kSmallFileCap)
{
    QFile file(systemPath(path));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.read(cap));
}

// Keeps only the first line, trimmed, since sysfs values end in a line break.
QString readLine(const QString &path)
{
    return readText(path).section(QLatin1Char('\n'), 0, 0).trimmed();
}

// Values firmware writes when the maker filled in nothing.
bool meaningful(const QString &value)
{
    // Matching is exact and case-sensitive, hence both spellings of the O.E.M. text; "" is listed
    // so that an unreadable file also counts as not meaningful.
    static const char *const placeholders[] = {"",
                                               "None",
                                               "Not Applicable",
                                               "Default string",
                                               "To be filled by O.E.M.",
                                               "To Be Filled By O.E.M.",
                                               "System Product Name",
                                               "System Version",
                                               "0",
                                               "1.0",
                                               "Not Specified",
                                               "N/A"};
    for (const char *p : placeholders) {
        if (value == QLatin1String(p))
            return false;
    }
    return true;
}

// The value of the first "key<tabs>: value" line of a /proc text.
QString procField(const QString &text, const QString &key)
{
    // The key before the first colon is trimmed, so "model name\t: X" matches "model name"; the
    // test colon > 0 skips lines that start with a colon. In /proc/cpuinfo the first match belongs
    // to the first processor listed.
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const int colon = line.indexOf(QLatin1Char(':'));
        if (colon > 0 && line.left(colon).trimmed() == key)
            return line.mid(colon + 1).trimmed();
    }
    return QString();
}

QString osReleaseValue(const QString &text, const QString &key)
{
    // Requiring "key=" at the start of the line keeps "NAME" from matching "PRETTY_NAME=..."; the
    // line NAME="Debian GNU/Linux" gives Debian GNU/Linux.
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (!line.startsWith(key + QLatin1Char('=')))
            continue;
        QString value = line.mid(key.size() + 1).trimmed();
        // Quotes are removed only when the value has at least two characters and ends with the
        // same quote it starts with; "'12" stays as it is.
        if (value.size() >= 2 &&
            (value.startsWith(QLatin1Char('"')) || value.startsWith(QLatin1Char('\''))) &&
            value.endsWith(value.front()))
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return QString();
}

QString formatGigahertz(double megahertz)
{
    // Takes megahertz: 2400 gives "2.40 GHz".
    return QString::number(megahertz / 1000.0, 'f', 2) + QStringLiteral(" GHz");
}

// Installed memory as people name it: MemTotal lies a little below the modules' size (the kernel
// keeps some), so it is rounded up to whole gigabytes; megabytes below one.
QString formatMemory(qint64 kilobytes)
{
    // MemTotal 16314000 kB is about 15.56 GB and rounds up to "16 GB"; 512000 kB is under the 0.75
    // GB threshold (786432 kB) and gives "500 MB".
    const double gigabytes = double(kilobytes) / (1024.0 * 1024.0);
    if (gigabytes >= 0.75)
        return QString::number(std::llround(std::ceil(gigabytes))) + QStringLiteral(" GB");
    return QString::number(std::llround(double(kilobytes) / 1024.0)) + QStringLiteral(" MB");
}

QString hardwareText()
{
    QStringList lines;
    // An empty value leaves no line at all, so getProfileInfo finds nothing and returns its
    // sentinel, which lets profileWithFallback try the other key; the six-space indent matches the
    // profile's field lines.
    const auto add = [&lines](const char *key, const QString &value) {
        if (!value.isEmpty())
            lines << QStringLiteral("      %1: %2").arg(QLatin1String(key), value);
    };
    // cpuinfo repeats its fields for every processor, so it gets four times the small-file cap (1
    // MiB).
    const QString cpuinfo = readText(QStringLiteral("/proc/cpuinfo"), 4 * kSmallFileCap);

    const QString dmi = QStringLiteral("/sys/class/dmi/id/");
    const QString vendor = readLine(dmi + QStringLiteral("sys_vendor"));
    const QString product = readLine(dmi + QStringLiteral("product_name"));
    const QString version = readLine(dmi + QStringLiteral("product_version"));
    // Vendor and product are joined unless the product already begins with the vendor: "ACME" and
    // "Box 5" give "ACME Box 5", while a product of "ACME Box 5" stays as it is.
    QString model;
    if (meaningful(product))
        model = (meaningful(vendor) && !product.startsWith(vendor))
                    ? vendor + QLatin1Char(' ') + product
                    : product;
    if (model.isEmpty()) {
        // Boards without firmware tables name themselves in the device tree.
        model = readLine(QStringLiteral("/proc/device-tree/model")).remove(QChar(0));
    }
    // When neither firmware nor device tree gives a name, the "hypervisor" flag on the first
    // processor's flags line marks a virtual machine.
    if (model.isEmpty() && procField(cpuinfo, QStringLiteral("flags"))
                               .split(QLatin1Char(' '))
                               .contains(QLatin1String("hypervisor")))
        model = QStringLiteral("Virtual Machine");
    add("Model Name", model);
    add("Model Identifier", meaningful(version) ? version : QString());
    // The machine line is added whenever uname gives a machine name, so a ModelIdentifier lookup
    // can fall back to it when product_version is a placeholder.
    add("Machine Identifier", SystemProfile::kernel().machine);

    // The "model name" field names the processor, else the "Model" field; if both are absent, the
    // line is left out.
    QString processor = procField(cpuinfo, QStringLiteral("model name"));
    if (processor.isEmpty())
        processor = procField(cpuinfo, QStringLiteral("Model"));
    add("Processor Name", processor);
    const QString maxKhz =
        readLine(QStringLiteral("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq"));
    bool ok = false;
    // cpuinfo_max_freq is in kilohertz: 3600000 becomes 3600 MHz and then "3.60 GHz"; without that
    // file, the first processor's current "cpu MHz" is used.
    const double khz = maxKhz.toDouble(&ok);
    if (ok && khz > 0) {
        add("Processor Speed", formatGigahertz(khz / 1000.0));
    } else {
        const double mhz = procField(cpuinfo, QStringLiteral("cpu MHz")).toDouble(&ok);
        if (ok && mhz > 0)
            add("Processor Speed", formatGigahertz(mhz));
    }
    // The pattern anchors on "(^|\n)" because it runs without multiline mode; it counts one match
    // per "processor" entry, and zero matches leave the line out.
    const qsizetype cores =
        cpuinfo.count(QRegularExpression(QStringLiteral("(^|\\n)processor\\s*:")));
    if (cores > 0)
        add("Total Number of Cores", QString::number(cores));

    const QString memTotal =
        procField(readText(QStringLiteral("/proc/meminfo")), QStringLiteral("MemTotal"));
    // The field "16314000 kB" is cut at its first space, leaving the number; a missing or
    // non-numeric field leaves the memory line out.
    const qint64 kilobytes = memTotal.section(QLatin1Char(' '), 0, 0).toLongLong(&ok);
    if (ok && kilobytes > 0)
        add("Memory", formatMemory(kilobytes));
    const QString serial = readLine(dmi + QStringLiteral("product_serial"));
    // An unreadable serial file reads as "", which meaningful() rejects, so the line is omitted.
    add("Serial Number", meaningful(serial) ? serial : QString());

    // The header lines and blank lines mirror the layout that getProfileInfo searches line by
    // line; only the lines holding the key matter to it.
    return QStringLiteral("Hardware:\n\n    Hardware Overview:\n\n") +
           lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString softwareText()
{
    const SystemProfile::Kernel kernel = SystemProfile::kernel();
    QStringList lines;
    // The version line is always written, and it falls back to "Linux" when no os-release file
    // names the system.
    lines << QStringLiteral("      System Version: ") + SystemProfile::systemVersionText();
    if (!kernel.release.isEmpty())
        lines << QStringLiteral("      Kernel Version: Linux ") + kernel.release;
    // Only these machine names report "Yes"; any other, such as "i686" or the empty name left by a
    // failed uname, gives "No", which Mode64Bit reads as false.
    static const char *const wide[] = {
        "x86_64", "aarch64", "ppc64le", "riscv64", "s390x", "loongarch64"};
    bool is64 = false;
    for (const char *machine : wide)
        is64 = is64 || kernel.machine == QLatin1String(machine);
    lines << QStringLiteral("      64-bit Kernel and Extensions: ") +
                 (is64 ? QStringLiteral("Yes") : QStringLiteral("No"));
    return QStringLiteral("Software:\n\n    System Software Overview:\n\n") +
           lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// The name of a PCI device from the system's PCI name table; "" when it is not there.
QString pciName(const QString &vendorId, const QString &deviceId, QString *vendorName)
{
    // Only the first table that reads as non-empty is searched: once one is found, a vendor or
    // device missing from it gives "" without trying the next table.
    static const char *const tables[] = {"/usr/share/misc/pci.ids", "/usr/share/hwdata/pci.ids"};
    for (const char *table : tables) {
        const QString text = readText(QLatin1String(table), kPciTableCap);
        if (text.isEmpty())
            continue;
        // A vendor line is a line start, four hex digits, two spaces and the name, so in "\n8086
        // Intel Corporation" the name begins seven characters past the match.
        const qsizetype at = text.indexOf(QLatin1Char('\n') + vendorId + QLatin1String("  "));
        if (at < 0)
            return QString();
        const qsizetype vendorEnd = text.indexOf(QLatin1Char('\n'), at + 1);
        *vendorName = text.mid(at + 7, vendorEnd - at - 7).trimmed();
        // Walks the lines after the vendor line while each begins with a tab (device and subsystem
        // lines) or "#" (comments), stopping at the next vendor line or the end of the text.
        qsizetype pos = vendorEnd;
        while (pos >= 0 && pos + 1 < text.size() &&
               (text.at(pos + 1) == QLatin1Char('\t') || text.at(pos + 1) == QLatin1Char('#'))) {
            const qsizetype end = text.indexOf(QLatin1Char('\n'), pos + 1);
            const QString line = text.mid(pos + 1, end < 0 ? -1 : end - pos - 1);
            // A device line is a tab, the four-digit id and two spaces, so the name starts at
            // character 7; subsystem lines start with two tabs and never match.
            if (line.startsWith(QLatin1Char('\t') + deviceId + QLatin1String("  ")))
                return line.mid(7).trimmed();
            pos = end;
        }
        // Here the vendor was found but not the device, so vendorName is set while the chipset
        // stays "".
        return QString();
    }
    return QString();
}

// Short vendor names keyed by lower-case hex ids without "0x", the form cardText produces; used
// when the PCI table gives no vendor name.
QString vendorFromId(const QString &vendorId)
{
    static const struct
    {
        const char *id, *name;
    } vendors[] = {{"8086", "Intel"},
                   {"10de", "NVIDIA"},
                   {"1002", "AMD"},
                   {"1af4", "Red Hat"},
                   {"1234", "QEMU"},
                   {"15ad", "VMware"},
                   {"80ee", "VirtualBox"},
                   {"1a03", "ASPEED"},
                   {"102b", "Matrox"},
                   {"5143", "Qualcomm"}};
    for (const auto &v : vendors) {
        if (vendorId == QLatin1String(v.id))
            return QLatin1String(v.name);
    }
    return QString();
}

// A graphics device of /sys/class/drm ("card0") and its connected outputs ("HDMI-A-1").
struct DrmCard
{
    // The directory name, e.g. "card0".
    QString name;
    // Names of the connected outputs with the card prefix removed.
    QStringList connected;
};

QList<DrmCard> drmCards()
{
    const QDir drm(systemPath(QStringLiteral("/sys/class/drm")));
    // Names come back sorted; the pattern keeps "card0" and "card1" but not output entries such as
    // "card0-HDMI-A-1".
    const QStringList entries =
        drm.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    static const QRegularExpression cardName(QStringLiteral("^card(\\d+)$"));
    QList<DrmCard> cards;
    for (const QString &entry : entries) {
        if (cardName.match(entry).hasMatch())
            cards.append({entry, {}});
    }
    for (DrmCard &card : cards) {
        for (const QString &entry : entries) {
            // The dash after the card name keeps "card1" from claiming the outputs of "card10";
            // only an output whose status file reads exactly "connected" is listed, and
            // "card0-HDMI-A-1" is stored as "HDMI-A-1".
            if (entry.startsWith(card.name + QLatin1Char('-')) &&
                readLine(QStringLiteral("/sys/class/drm/%1/status").arg(entry)) ==
                    QLatin1String("connected"))
                card.connected << entry.mid(card.name.size() + 1);
        }
    }
    return cards;
}

// The main display hangs on the first device with a connected screen; a machine without one
// (a server, a virtual machine) still has its first device.
qsizetype mainCardIndex(const QList<DrmCard> &cards)
{
    for (qsizetype i = 0; i < cards.size(); ++i) {
        if (!cards[i].connected.isEmpty())
            return i;
    }
    // Index 0 also comes back for an empty list; displaysText returns before calling this with
    // one.
    return 0;
}

// One device's block: its chipset (from the PCI names, else vendor or driver and device id),
// memory, vendor, and its displays; the main device names at least one display.
QString cardText(const DrmCard &card, bool main)
{
    const QString device = QStringLiteral("/sys/class/drm/%1/device/").arg(card.name);
    // The sysfs id "0x8086" becomes "8086", the form that the PCI table and vendorFromId match on.
    const QString vendorId =
        readLine(device + QStringLiteral("vendor")).remove(QStringLiteral("0x")).toLower();
    const QString deviceId =
        readLine(device + QStringLiteral("device")).remove(QStringLiteral("0x")).toLower();
    QString vendor;
    QString chipset = pciName(vendorId, deviceId, &vendor);
    if (vendor.isEmpty())
        vendor = vendorFromId(vendorId);
    // Without a table name, the chipset is the vendor name, or else the driver's name taken from
    // the last path part of the driver link, followed by "0x" and the device id, or by the card
    // name when there is no id; vendor "Intel" and id "abcd" give "Intel 0xabcd".
    if (chipset.isEmpty()) {
        const QString driver = QFileInfo(systemPath(device + QStringLiteral("driver")))
                                   .symLinkTarget()
                                   .section(QLatin1Char('/'), -1);
        chipset = QStringLiteral("%1 %2")
                      .arg(vendor.isEmpty() ? driver : vendor,
                           deviceId.isEmpty() ? card.name : QStringLiteral("0x") + deviceId)
                      .trimmed();
    }
    QStringList lines;
    // The empty line after the header puts the header in a block of its own, so the "\n\n" split
    // in GraphicsCardInfo sees the fields as one block.
    lines << QStringLiteral("    %1:").arg(chipset) << QString();
    lines << QStringLiteral("      Chipset Model: ") + chipset;
    lines << QStringLiteral("      Type: GPU");
    bool ok = false;
    // The VRAM file holds bytes, divided down to whole megabytes: 8589934592 gives "8192 MB"; a
    // missing file leaves the line out.
    const qint64 vram = readLine(device + QStringLiteral("mem_info_vram_total")).toLongLong(&ok);
    if (ok && vram > 0)
        lines << QStringLiteral("      VRAM (Total): %1 MB").arg(vram / (1024 * 1024));
    if (!vendorId.isEmpty())
        lines << QStringLiteral("      Vendor: %1 (0x%2)")
                     .arg(vendor.isEmpty() ? QStringLiteral("Unknown") : vendor, vendorId);
    if (!deviceId.isEmpty())
        lines << QStringLiteral("      Device ID: 0x") + deviceId;
    QStringList screens = card.connected;
    // A main device with no connected output still gets a "Display" entry, so the main-display
    // line that GraphicsCardInfo looks for is always written.
    if (main && screens.isEmpty())
        screens << QStringLiteral("Display");
    if (!screens.isEmpty()) {
        lines << QStringLiteral("      Displays:");
        for (qsizetype s = 0; s < screens.size(); ++s) {
            lines << QStringLiteral("        %1:").arg(screens[s]);
            // Only the first output of the main device is marked as the main display.
            if (main && s == 0)
                lines << QStringLiteral("          Main Display: Yes");
            lines << QStringLiteral("          Online: Yes");
        }
    }
    // The trailing blank line separates this block from the next device's header.
    return lines.join(QLatin1Char('\n')) + QStringLiteral("\n\n");
}

QString displaysText()
{
    const QList<DrmCard> cards = drmCards();
    // No cards give "", which GraphicsCardInfo turns into its sentinel.
    if (cards.isEmpty())
        return QString();
    const qsizetype mainCard = mainCardIndex(cards);
    QString text = QStringLiteral("Graphics/Displays:\n\n");
    for (qsizetype i = 0; i < cards.size(); ++i)
        text += cardText(cards[i], i == mainCard);
    return text;
}

} // namespace

QString SystemProfile::root()
{
    std::lock_guard lock(s_mutex);
    // Reports "/" when no test root is set.
    return s_root.isEmpty() ? QStringLiteral("/") : s_root;
}

void SystemProfile::setRootForTesting(const QString &root)
{
    std::lock_guard lock(s_mutex);
    // An empty root restores "/".
    s_root = root;
}

SystemProfile::Kernel SystemProfile::kernel()
{
    {
        // The lock is released before uname runs; a failing uname gives a Kernel with both fields
        // empty.
        std::lock_guard lock(s_mutex);
        if (s_kernel)
            return *s_kernel;
    }
    utsname names{};
    if (uname(&names) != 0)
        return {};
    return {QString::fromLocal8Bit(names.release), QString::fromLocal8Bit(names.machine)};
}

void SystemProfile::setKernelForTesting(std::optional<Kernel> kernel)
{
    std::lock_guard lock(s_mutex);
    // std::nullopt turns the override off, so uname is used again.
    s_kernel = std::move(kernel);
}

// Each call reads the files afresh; no result is cached.
QString SystemProfile::dataTypeText(const QString &dataType)
{
    if (dataType == QLatin1String("SPHardwareDataType"))
        return hardwareText();
    if (dataType == QLatin1String("SPSoftwareDataType"))
        return softwareText();
    if (dataType == QLatin1String("SPDisplaysDataType"))
        return displaysText();
    return QString();
}

QString SystemProfile::systemVersionText()
{
    // /etc/os-release takes precedence; /usr/lib/os-release is read only when the first is missing
    // or empty.
    QString osRelease = readText(QStringLiteral("/etc/os-release"));
    if (osRelease.isEmpty())
        osRelease = readText(QStringLiteral("/usr/lib/os-release"));
    const QString name = osReleaseValue(osRelease, QStringLiteral("NAME"));
    const QString versionId = osReleaseValue(osRelease, QStringLiteral("VERSION_ID"));
    // With no os-release file and kernel release "6.8.0", the result is "Linux (6.8.0)"; a missing
    // version id or release leaves its part out.
    QString system = (name.isEmpty() ? QStringLiteral("Linux") : name);
    if (!versionId.isEmpty())
        system += QLatin1Char(' ') + versionId;
    const QString release = kernel().release;
    if (!release.isEmpty())
        system += QStringLiteral(" (") + release + QLatin1Char(')');
    return system;
}

std::array<int, 3> SystemProfile::kernelVersionNumbers()
{
    // Missing parts give empty captures, which toInt turns into 0: "5.15-rc1" gives {5, 15, 0},
    // and a release that does not start with a digit gives {0, 0, 0}.
    static const QRegularExpression numbers(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"));
    const QRegularExpressionMatch match = numbers.match(kernel().release);
    return {match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt()};
}

quint64 SystemProfile::residentBytes()
{
    // Read directly, not under the test root; the second field of statm is the resident page
    // count.
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readLine(256).split(' ');
    const long page = sysconf(_SC_PAGESIZE);
    // 2500 pages at a 4096-byte page size give 10240000 bytes; fewer than two fields or an unknown
    // page size give 0.
    return fields.size() > 1 && page > 0 ? fields[1].toULongLong() * quint64(page) : 0;
}

double microseconds()
{
    // The clock is copied under the lock and called after it is released, so a test clock that
    // calls root() or kernel() does not block on the same non-recursive mutex.
    std::function<double()> clock;
    {
        std::lock_guard lock(s_mutex);
        clock = s_clock;
    }
    if (clock)
        return clock();
    timespec now{};
    // For example, 12 s and 500000000 ns give 12500000 microseconds.
    clock_gettime(CLOCK_BOOTTIME, &now);
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
}

void setMicrosecondsForTesting(std::function<double()> clock)
{
    std::lock_guard lock(s_mutex);
    // An empty function restores the boot-time clock.
    s_clock = std::move(clock);
}

// ---------------------------------------------------------------------------------------------
// Classic language codes

namespace {

// One entry of the classic table: a code and its English name as stored.
struct Language
{
    int code;
    const char *name;
};

// Codes run from 0 to 94 and from 128 to 139; languageName gives "" for the codes between.
const Language kLanguages[] = {
    {0, "English"},
    {1, "French"},
    {2, "German"},
    {3, "Italian"},
    {4, "Dutch"},
    {5, "Swedish"},
    {6, "Spanish"},
    {7, "Danish"},
    {8, "Portuguese"},
    {9, "Norwegian"},
    {10, "Hebrew"},
    {11, "Japanese"},
    {12, "Arabic"},
    {13, "Finnish"},
    {14, "Greek"},
    {15, "Icelandic"},
    {16, "Maltese"},
    {17, "Turkish"},
    {18, "Croation"},
    {19, "Traditional Chinese"},
    {20, "Urdu"},
    {21, "Hindi"},
    {22, "Thai"},
    {23, "Korean"},
    {24, "Lithuanian"},
    {25, "Polish"},
    {26, "Hungarian"},
    {27, "Estonian"},
    {28, "Latvian"},
    {29, "Lapponian"},
    {30, "Faroese"},
    {31, "Persian"},
    {32, "Russian"},
    {33, "Simplified Chinese"},
    {34, "Flemish"},
    {35, "Irish"},
    {36, "Albanian"},
    {37, "Romanian"},
    {38, "Czech"},
    {39, "Slovak"},
    {40, "Slovenian"},
    {41, "Yiddish"},
    {42, "Serbian"},
    {43, "Macedonian"},
    {44, "Bulgarian"},
    {45, "Ukrainian"},
    {46, "Belarusian"},
    {47, "Uzbek"},
    {48, "Kazakh"},
    {49, "Azerbaijan"},
    {50, "Azerbaijan Arabic"},
    {51, "Armenian"},
    {52, "Georgian"},
    {53, "Moldavian"},
    {54, "Kirghiz"},
    {55, "Tajik"},
    {56, "Turkmen"},
    {57, "Mongolian"},
    {58, "Mongolian Cyrillic"},
    {59, "Pashto"},
    {60, "Kurdish"},
    {61, "Kashmiri"},
    {62, "Sindhi"},
    {63, "Tibetan"},
    {64, "Nepali"},
    {65, "Sanskrit"},
    {66, "Marathi"},
    {67, "Bengali"},
    {68, "Assamese"},
    {69, "Gujarati"},
    {70, "Punjabi"},
    {71, "Oriya"},
    {72, "Malayalam"},
    {73, "Kannada"},
    {74, "Tamil"},
    {75, "Telugu"},
    {76, "Sinhalse"},
    {77, "Burmese"},
    {78, "Khmer"},
    {79, "Lao"},
    {80, "Vietnamese"},
    {81, "Indonesian"},
    {82, "Tagalog"},
    {83, "Malay Roman"},
    {84, "Malay Arabic"},
    {85, "Amharic"},
    {86, "Tigrinya"},
    {87, "Oromo"},
    {88, "Somali"},
    {89, "Swahili"},
    {90, "Kinyarwanda"},
    {91, "Rundi"},
    {92, "Chewa"},
    {93, "Malagasy"},
    {94, "Esperanto"},
    {128, "Welsh"},
    {129, "Basque"},
    {130, "Catalan"},
    {131, "Latin"},
    {132, "Quechua"},
    {133, "Guarani"},
    {134, "Aymara"},
    {135, "Tatar"},
    {136, "Uighur"},
    {137, "Dzongka"},
    {138, "Javanese Roman"},
    {139, "Sudanese Roman"},
};

// ISO 639 language codes of the table's languages (the script and country cases come first in
// languageCode).
const struct
{
    // Several ISO codes share a classic code: "nb", "nn" and "no" all give 9, "ku" and "ckb" give
    // 60, and "tl" and "fil" give 82. Codes 19, 33, 34, 50, 53, 57, 58 and 84 are absent here and
    // come only from the switch in languageCode.
    const char *iso;
    int code;
} kIsoCodes[] = {
    {"en", 0},   {"fr", 1},   {"de", 2},   {"it", 3},   {"nl", 4},   {"sv", 5},   {"es", 6},
    {"da", 7},   {"pt", 8},   {"nb", 9},   {"nn", 9},   {"no", 9},   {"he", 10},  {"ja", 11},
    {"ar", 12},  {"fi", 13},  {"el", 14},  {"is", 15},  {"mt", 16},  {"tr", 17},  {"hr", 18},
    {"ur", 20},  {"hi", 21},  {"th", 22},  {"ko", 23},  {"lt", 24},  {"pl", 25},  {"hu", 26},
    {"et", 27},  {"lv", 28},  {"se", 29},  {"fo", 30},  {"fa", 31},  {"ru", 32},  {"ga", 35},
    {"sq", 36},  {"ro", 37},  {"cs", 38},  {"sk", 39},  {"sl", 40},  {"yi", 41},  {"sr", 42},
    {"mk", 43},  {"bg", 44},  {"uk", 45},  {"be", 46},  {"uz", 47},  {"kk", 48},  {"az", 49},
    {"hy", 51},  {"ka", 52},  {"ky", 54},  {"tg", 55},  {"tk", 56},  {"ps", 59},  {"ku", 60},
    {"ckb", 60}, {"ks", 61},  {"sd", 62},  {"bo", 63},  {"ne", 64},  {"sa", 65},  {"mr", 66},
    {"bn", 67},  {"as", 68},  {"gu", 69},  {"pa", 70},  {"or", 71},  {"ml", 72},  {"kn", 73},
    {"ta", 74},  {"te", 75},  {"si", 76},  {"my", 77},  {"km", 78},  {"lo", 79},  {"vi", 80},
    {"id", 81},  {"tl", 82},  {"fil", 82}, {"ms", 83},  {"am", 85},  {"ti", 86},  {"om", 87},
    {"so", 88},  {"sw", 89},  {"rw", 90},  {"rn", 91},  {"ny", 92},  {"mg", 93},  {"eo", 94},
    {"cy", 128}, {"eu", 129}, {"ca", 130}, {"la", 131}, {"qu", 132}, {"gn", 133}, {"ay", 134},
    {"tt", 135}, {"ug", 136}, {"dz", 137}, {"jv", 138}, {"su", 139},
};

} // namespace

QString languageName(int code)
{
    // A linear search; the first entry with the code wins.
    for (const Language &language : kLanguages) {
        if (language.code == code)
            return QLatin1String(language.name);
    }
    return QString();
}

int languageCode(const QLocale &locale)
{
    // The C locale is checked first and counts as English (0).
    if (locale.language() == QLocale::C)
        return 0;
    const QLocale::Script script = locale.script();
    switch (locale.language()) {
    case QLocale::Chinese:
        // Traditional Han script, or no script together with Taiwan, Hong Kong or Macao, gives
        // Traditional Chinese (19); every other Chinese locale, including Simplified script, gives
        // 33.
        if (script == QLocale::TraditionalHanScript ||
            (script == QLocale::AnyScript &&
             (locale.territory() == QLocale::Taiwan || locale.territory() == QLocale::HongKong ||
              locale.territory() == QLocale::Macao)))
            return 19;
        return 33;
    case QLocale::Dutch:
        // Only Belgium turns Dutch into Flemish (34).
        return locale.territory() == QLocale::Belgium ? 34 : 4;
    case QLocale::Azerbaijani:
        return script == QLocale::ArabicScript ? 50 : 49;
    case QLocale::Malay:
        return script == QLocale::ArabicScript ? 84 : 83;
    case QLocale::Mongolian:
        // Only Mongolian script gives 57; any other script, including none, gives the Cyrillic
        // entry 58.
        return script == QLocale::MongolianScript ? 57 : 58;
    case QLocale::Romanian:
        // Moldova gives Moldavian (53); other Romanian locales give 37.
        return locale.territory() == QLocale::Moldova ? 53 : 37;
    default:
        break;
    }
    // languageToCode gives the two-letter code where one exists and otherwise a three-letter one,
    // which is how Filipino and Central Kurdish reach their "fil" and "ckb" entries; Norwegian
    // Bokmål gives "nb" and thus 9.
    const QString iso = QLocale::languageToCode(locale.language());
    for (const auto &entry : kIsoCodes) {
        if (iso == QLatin1String(entry.iso))
            return entry.code;
    }
    // A language found in neither the switch nor the table gives -1, for which languageName
    // returns "".
    return -1;
}

} // namespace reporter
