// The description of the computer that every report carries.
#include "streamlinederrorreporter.h"

#include "reporter/reporterstate.h"
#include "reporter/systemprofile.h"

#include "platform/cfstring.h"
#include "platform/cftimezone.h"
#include "platform/corefoundation.h"

#include <QFileInfo>
#include <QStringList>

namespace {

// The sentinel that every lookup here returns when a key yields no value; profileWithFallback and
// HardwareBuildDate compare results against it, so changing the text changes those tests too.
const QString kUnidentified = QStringLiteral("unidentified");
// Data type names that SystemProfile::dataTypeText recognizes; any other name gives an empty
// profile and so an unidentified value.
const QString kHardware = QStringLiteral("SPHardwareDataType");
const QString kSoftware = QStringLiteral("SPSoftwareDataType");

} // namespace

// Each call rebuilds the whole profile text through dataTypeText, so every getter below reads the
// system files again; nothing is cached between calls.
QString StreamlinedErrorReporter::getProfileInfo(const QString &key, const QString &dataType)
{
    // The lines of the profile that contain the key, each with its line end (what a search of the
    // profile's lines for the key gives), then the text between the first and second colon.
    QString matches;
    const QStringList lines =
        reporter::SystemProfile::dataTypeText(dataType).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (line.contains(key))
            matches += line + QLatin1Char('\n');
    }
    // The profile line "      Memory: 16 GB" becomes "      Memory: 16 GB\n", whose second
    // colon-separated section " 16 GB\n" trims to "16 GB".
    const QString value = matches.section(QLatin1Char(':'), 1, 1).trimmed();
    // An empty value also arises when the profile left out the key's line, as it does for facts
    // the system does not give.
    return value.isEmpty() ? kUnidentified : value;
}

// The second key is tried only when the first gives the sentinel; if both miss, the sentinel comes
// back.
QString StreamlinedErrorReporter::profileWithFallback(const QString &key,
                                                      const QString &fallbackKey)
{
    const QString value = getProfileInfo(key, kHardware);
    return value == kUnidentified ? getProfileInfo(fallbackKey, kHardware) : value;
}

QString StreamlinedErrorReporter::systemVersion()
{
    return getProfileInfo(QStringLiteral("System Version"), kSoftware);
}

QString StreamlinedErrorReporter::ModelName()
{
    return profileWithFallback(QStringLiteral("Model Name"), QStringLiteral("Machine Name"));
}

QString StreamlinedErrorReporter::ModelIdentifier()
{
    // When product_version is a placeholder, the profile's "Machine Identifier" line carries
    // uname's machine name, e.g. "x86_64".
    return profileWithFallback(QStringLiteral("Model Identifier"),
                               QStringLiteral("Machine Identifier"));
}

QString StreamlinedErrorReporter::processorSpeed()
{
    return profileWithFallback(QStringLiteral("Processor Speed"), QStringLiteral("CPU Speed"));
}

QString StreamlinedErrorReporter::processorModel()
{
    return profileWithFallback(QStringLiteral("Processor Name"), QStringLiteral("CPU Type"));
}

QString StreamlinedErrorReporter::memory()
{
    return getProfileInfo(QStringLiteral("Memory"), kHardware);
}

QString StreamlinedErrorReporter::SerialNumber()
{
    return getProfileInfo(QStringLiteral("Serial Number"), kHardware);
}

QString StreamlinedErrorReporter::HardwareBuildDate()
{
    const QString serial = SerialNumber();
    if (serial == kUnidentified)
        return kUnidentified;
    // Takes the third character, then the fourth and fifth: serial "ABC12345" gives "C" and "12",
    // so the result is "C,12".
    return serial.mid(2, 1) + QLatin1Char(',') + serial.mid(3, 2);
}

bool StreamlinedErrorReporter::Mode64Bit()
{
    // Only an exact "Yes" counts; the sentinel or any other text gives false.
    return getProfileInfo(QStringLiteral("64-bit Kernel and Extensions"), kSoftware) ==
           QLatin1String("Yes");
}

QString StreamlinedErrorReporter::systemBuild()
{
    const QString version = systemVersion();
    // For version "Linux (6.8.0)" the bracket sits at 6 and the ")" at 12, so mid(7, 5) gives
    // "6.8.0"; a version without "(", such as the sentinel, gives "".
    const qsizetype open = version.indexOf(QLatin1Char('('));
    if (open < 0)
        return QString();
    qsizetype end = version.size();
    // The build ends at the nearer of the next ")" or "(" after the opening bracket; when neither
    // follows, it runs to the end of the text.
    for (const QChar stop : {QLatin1Char(')'), QLatin1Char('(')}) {
        const qsizetype at = version.indexOf(stop, open + 1);
        if (at >= 0)
            end = std::min(end, at);
    }
    return version.mid(open + 1, end - open - 1);
}

QString StreamlinedErrorReporter::HardwareSummary()
{
    const QString model = ModelName();
    const QString identifier = ModelIdentifier();
    const QString speed = processorSpeed();
    const QString installed = memory();
    // Only the identifier's last three characters go in: "Virtual Machine", "x86_64", "2.40 GHz"
    // and "16 GB" give "Virtual Machine(_64), 2.40 GHz, 16 GB".
    return model + QLatin1Char('(') + identifier.right(3) + QStringLiteral("), ") + speed +
           QStringLiteral(", ") + installed;
}

QString StreamlinedErrorReporter::GraphicsCardInfo()
{
    QString output = reporter::SystemProfile::dataTypeText(QStringLiteral("SPDisplaysDataType"));
    // A machine with no graphics device under /sys/class/drm yields an empty display text and thus
    // the sentinel.
    if (output.isEmpty())
        return kUnidentified;
    // Line ends become "\n" so that the blank line between blocks is exactly "\n\n" for the split
    // below.
    output.replace(QLatin1String("\r\n"), QLatin1String("\n"))
        .replace(QLatin1Char('\r'), QLatin1Char('\n'));

    QString chipset;
    QString videoMemory;
    // Each device's fields form one block after its header block; only the first block carrying
    // the main-display mark is read, and the break stops the scan there.
    for (const QString &block : output.split(QStringLiteral("\n\n"))) {
        if (!block.contains(QLatin1String("Main Display: Yes")))
            continue;
        const QString chipsetKey = QStringLiteral("Chipset Model: ");
        const qsizetype chipsetAt = block.indexOf(chipsetKey);
        if (chipsetAt >= 0) {
            const qsizetype start = chipsetAt + chipsetKey.size();
            qsizetype end = block.indexOf(QLatin1Char('\n'), start);
            if (end < 0)
                end = block.size();
            chipset = block.mid(start, end - start);
            const QString memoryKey = QStringLiteral("VRAM (Total): ");
            // The memory line is sought only after the end of the chipset line, which is where the
            // display profile places it.
            const qsizetype memoryAt = block.indexOf(memoryKey, end);
            if (memoryAt >= 0) {
                const qsizetype from = memoryAt + memoryKey.size();
                qsizetype to = block.indexOf(QLatin1Char('\n'), from);
                if (to < 0)
                    to = block.size();
                videoMemory = block.mid(from, to - from);
            }
        }
        break;
    }
    // With no main block, or a main block without a chipset line, both parts stay empty and the
    // result is " ()".
    return chipset + QStringLiteral(" (") + videoMemory + QLatin1Char(')');
}

QString StreamlinedErrorReporter::quicktimeVersion()
{
    // QuickTime does not exist here; its absence gives an empty text.
    return QString();
}

QString StreamlinedErrorReporter::userLanguage()
{
    // A system locale of "pt_BR" gives code 8 and so "Portuguese"; a language outside the table
    // gives -1 and thus "".
    return reporter::languageName(reporter::languageCode(QLocale::system()));
}

QString StreamlinedErrorReporter::userLocation()
{
    const std::shared_ptr<CFTimeZone> zone = CFTimeZone::SystemTimeZone();
    // A missing time zone or a missing name gives an empty text rather than a failure.
    const std::shared_ptr<CFString> name = zone ? zone->Name() : nullptr;
    return name ? name->StringValue() : QString();
}

QString StreamlinedErrorReporter::processorBreed()
{
    return QStringLiteral("X86");
}

bool StreamlinedErrorReporter::IsAPEinstalled()
{
    QString base = reporter::SystemProfile::root();
    // Dropping a trailing slash keeps the root "/" from producing "//Library"; a test root of
    // "/tmp/fix/" becomes "/tmp/fix".
    if (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QFileInfo item(base +
                         QStringLiteral("/Library/Frameworks/ApplicationEnhancer.framework"));
    // exists() follows links, so isSymLink() lets a link whose target is gone still count as
    // installed.
    return (item.exists() || item.isSymLink()) &&
           item.fileName() == QLatin1String("ApplicationEnhancer.framework");
}

QString StreamlinedErrorReporter::userName(bool shortName)
{
    // A null result from CopyUserName gives an empty text.
    const std::shared_ptr<CFString> name = CoreFoundation::CopyUserName(shortName);
    return name ? name->StringValue() : QString();
}
