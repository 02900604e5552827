/*
 * Sets up and tears down the reporter's surroundings and gives tests helpers for the fixture
 * system tree, the Desktop, the stored crash flag and link queries. SetUp points the reporter at
 * the bundle, a temporary system root holding an os-release file, a fixed kernel and a microsecond
 * clock that reads the member clock. It installs the recording dialog presenter and link opener
 * and keeps the previous ones, which TearDown puts back while undoing the setup roughly in
 * reverse. The crash-flag helpers go through the preferences file on disk and reset the cached
 * preferences, so each write and read behaves as in a separate run.
 */
#include "reporterfixture.h"

#include "reporter/crashwriter.h"
#include "reporter/reporterstate.h"
#include "reporter/systemprofile.h"

#include "app/app.h"
#include "app/application.h"

#include "platform/cfboolean.h"
#include "platform/cfbundleref.h"
#include "platform/cfpreferences.h"
#include "platform/cfstring.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrlQuery>

void ReporterTest::SetUp()
{
    TempHomeTest::SetUp();
    setMainBundleFolder(testenv::bundleDir());
    CFPreferences::resetForTesting();
    StreamlinedErrorReporter::resetForTesting();
    // Setting an empty hook returns the current one, which is put straight back, so the hook is
    // only saved here and restored in TearDown.
    m_savedHook = framework::setUnhandledExceptionHook({});
    framework::setUnhandledExceptionHook(m_savedHook);
    m_app = new class App;
    shell::registerApplication(m_app);
    m_savedPresenter = framework::setDialogPresenter(dialogs);
    m_savedOpener = framework::setLinkOpener(links);
    reporter::SystemProfile::setRootForTesting(m_system.path());
    reporter::SystemProfile::setKernelForTesting(reporter::SystemProfile::Kernel{
        QStringLiteral("6.1.0-18-amd64"), QStringLiteral("x86_64")});
    // The lambda captures this, so a test that changes clock changes what the reporter reads;
    // TearDown clears it before the fixture goes away.
    reporter::setMicrosecondsForTesting([this] { return clock; });
    writeSystemFile(QStringLiteral("etc/os-release"),
                    "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
                    "VERSION_ID=\"12\"\nID=debian\n");
}

void ReporterTest::TearDown()
{
    // init() installs the crash writer; the test process keeps the handlers it had.
    reporter::CrashWriter::uninstall();
    reporter::detail::setNowForTesting({});
    reporter::setMicrosecondsForTesting({});
    reporter::SystemProfile::setKernelForTesting(std::nullopt);
    reporter::SystemProfile::setRootForTesting(QString());
    framework::setLinkOpener(m_savedOpener);
    framework::setDialogPresenter(m_savedPresenter);
    // The application is unregistered before it is deleted, so no registration points at freed
    // memory while the remaining resets run.
    shell::registerApplication(nullptr);
    framework::setUnhandledExceptionHook(m_savedHook);
    delete m_app;
    m_app = nullptr;
    StreamlinedErrorReporter::resetForTesting();
    CFPreferences::resetForTesting();
    setMainBundleFolder(QString());
    TempHomeTest::TearDown();
}

void ReporterTest::writeSystemFile(const QString &path, const QByteArray &content)
{
    const QString full = m_system.path() + QLatin1Char('/') + path;
    // Parent folders are made first, so nested paths such as "sys/class/dmi/id/sys_vendor" can be
    // written into an empty tree.
    QDir().mkpath(QFileInfo(full).path());
    QFile file(full);
    // ASSERT in a void helper only leaves this function; the calling test goes on, already marked
    // failed.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << full.toStdString();
    file.write(content);
}

void ReporterTest::makeLaptop()
{
    writeSystemFile(QStringLiteral("sys/class/dmi/id/sys_vendor"), "LENOVO\n");
    writeSystemFile(QStringLiteral("sys/class/dmi/id/product_name"), "20XW0055GE\n");
    writeSystemFile(QStringLiteral("sys/class/dmi/id/product_version"),
                    "ThinkPad X1 Carbon Gen 9\n");
    QByteArray cpuinfo;
    for (int i = 0; i < 4; ++i)
        cpuinfo += "processor\t: " + QByteArray::number(i) +
                   "\nmodel name\t: 11th Gen Intel(R) Core(TM) i7-1165G7 @ 2.80GHz\n"
                   "cpu MHz\t\t: 1197.000\nflags\t\t: fpu vme sse2\n\n";
    writeSystemFile(QStringLiteral("proc/cpuinfo"), cpuinfo);
    writeSystemFile(QStringLiteral("sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq"),
                    "4700000\n");
    writeSystemFile(QStringLiteral("proc/meminfo"), "MemTotal:       16128000 kB\nMemFree: 1 kB\n");
    // Two graphics devices: card0 with its display disconnected, and card1 with a connected
    // display and a memory size, the one the graphics line is expected to name.
    writeSystemFile(QStringLiteral("sys/class/drm/card0/device/vendor"), "0x8086\n");
    writeSystemFile(QStringLiteral("sys/class/drm/card0/device/device"), "0x9a49\n");
    writeSystemFile(QStringLiteral("sys/class/drm/card0-eDP-1/status"), "disconnected\n");
    writeSystemFile(QStringLiteral("sys/class/drm/card1/device/vendor"), "0x1002\n");
    writeSystemFile(QStringLiteral("sys/class/drm/card1/device/device"), "0x73bf\n");
    writeSystemFile(QStringLiteral("sys/class/drm/card1/device/mem_info_vram_total"),
                    "17163091968\n");
    writeSystemFile(QStringLiteral("sys/class/drm/card1-DP-1/status"), "connected\n");
    writeSystemFile(QStringLiteral("usr/share/misc/pci.ids"),
                    "# PCI ids\n1002  Advanced Micro Devices, Inc. [AMD/ATI]\n"
                    "\t73a5  Navi 21 [Radeon RX 6950 XT]\n"
                    "\t73bf  Navi 21 [Radeon RX 6800/6800 XT / 6900 XT]\n"
                    "\t\t1002 0e3a  Radeon RX 6900 XT\n"
                    "1022  Advanced Micro Devices, Inc. [AMD]\n"
                    "8086  Intel Corporation\n");
}

QString ReporterTest::readDesktopFile(const QString &name)
{
    QFile file(desktop() + QLatin1Char('/') + name);
    // A missing or unreadable file reads as empty, the same as an empty file.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

void ReporterTest::storeCrashFlag(const bool *value)
{
    const auto key = std::make_shared<CFString>(QStringLiteral("crashDector"));
    // nullptr removes the key instead of storing false, so the next run finds it absent.
    if (value) {
        const CFBoolean flag(*value);
        CFPreferences::SetValue(key, flag.Operator_Convert());
    } else {
        CFPreferences::SetValue(key, nullptr);
    }
    // Synchronize writes to disk; the reset drops the cached copy so the next read has to load the
    // file.
    ASSERT_TRUE(CFPreferences::Synchronize());
    CFPreferences::resetForTesting();
}

int ReporterTest::storedCrashFlag()
{
    // Reset first so the value comes from disk and not from a copy cached by an earlier write.
    CFPreferences::resetForTesting();
    CFTypeRef value =
        CFPreferences::CopyAppValue(std::make_shared<CFString>(QStringLiteral("crashDector")));
    if (!value)
        return -1;
    const std::shared_ptr<CFBoolean> flag = CFBoolean::Create(value, false);
    // A stored value that CFBoolean::Create does not turn into a flag counts as 0, the same as
    // false.
    return flag && flag->BooleanValue() ? 1 : 0;
}

QString ReporterTest::reportsFolder()
{
    return home().stateHome() + QStringLiteral("/com.quorvenix.Glarvin/DiagnosticReports");
}

QList<QPair<QString, QString>> ReporterTest::queryOf(const QUrl &link)
{
    QList<QPair<QString, QString>> pairs;
    const QByteArray encoded = link.toEncoded();
    // Everything after the first '?' is the query; without one, indexOf gives -1 and the whole
    // encoded URL is split.
    const QByteArray query = encoded.mid(encoded.indexOf('?') + 1);
    for (const QByteArray &field : query.split('&')) {
        const qsizetype eq = field.indexOf('=');
        // Keys are taken as encoded and values percent-decoded; a field without '=' becomes a key
        // with an empty value, e.g. "a=b%20c&d" gives ("a", "b c") and ("d", "").
        pairs.append({QString::fromUtf8(field.left(eq < 0 ? field.size() : eq)),
                      eq < 0
                          ? QString()
                          : QString::fromUtf8(QByteArray::fromPercentEncoding(field.mid(eq + 1)))});
    }
    return pairs;
}

QStringList ReporterTest::keysOf(const QUrl &link)
{
    QStringList keys;
    // Keys keep the query's order and repeat if the query repeats them.
    for (const auto &pair : queryOf(link))
        keys << pair.first;
    return keys;
}
