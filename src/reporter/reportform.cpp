// The report form link: every report leaves the program as one address opened in the browser.
#include "streamlinederrorreporter.h"

#include "reporter/reporterstate.h"
#include "reporter/systemprofile.h"

#include "framework/buildfacts.h"
#include "framework/linkopener.h"
#include "framework/systemlog.h"

#include <QApplication>
#include <QThread>
#include <QUrl>
#include <QWidget>

#include <cmath>

using namespace reporter::detail;

namespace {

// Indexed by the report kind that Send receives (0 error report, 1 feedback, 2 crash report), and
// each entry goes out as the type value.
const char *const kReportTypes[] = {"Error Report", "Feedback", "Crash Report"};
// The form as the user knows it, by kind, for the message when it cannot be opened.
const char *const kFormNames[] = {
    "the error report form", "the support form", "the crash report form"};

// Widgets alive: the count of live objects the reports quote. Only the main thread may walk them.
int liveObjects()
{
    QCoreApplication *application = QCoreApplication::instance();
    // Zero outside a widget application or off its main thread, so reports made from a worker
    // thread quote no count.
    if (!qobject_cast<QApplication *>(application) ||
        QThread::currentThread() != application->thread())
        return 0;
    return int(QApplication::allWidgets().size());
}

// "###,###,###,###,###": digits grouped by three.
QString grouped(double value)
{
    // Negative values count as zero, and fractions are rounded before grouping.
    const QString digits = QString::number(std::llround(std::max(0.0, value)));
    QString out;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // A comma goes before each digit that starts a remaining group of three: for 1234567
        // (seven digits), commas fall before indices 1 and 4, giving "1,234,567".
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += QLatin1Char(',');
        out += digits[i];
    }
    return out;
}

// The report form must be reached over https whatever a translation or build setting says: the
// link carries the report and a description of the computer.
QString secureAddress(const QString &address)
{
    if (address.startsWith(QLatin1String("http://"), Qt::CaseInsensitive))
        return QStringLiteral("https://") + address.mid(7);
    return address;
}

} // namespace

void StreamlinedErrorReporter::SendFeedback(const QString &text)
{
    Send(1, text);
}

QString StreamlinedErrorReporter::prepText(const QString &text)
{
    QString value = text;
    // Only the first double quote is removed; any later ones are percent-encoded with the rest of
    // the UTF-8 bytes.
    const qsizetype quote = value.indexOf(QLatin1Char('"'));
    if (quote >= 0)
        value.remove(quote, 1);
    return QString::fromLatin1(value.toUtf8().toPercentEncoding());
}

void StreamlinedErrorReporter::Send(int kind, const QString &text)
{
    const std::array<int, 3> system = reporter::SystemProfile::kernelVersionNumbers();

    // An out-of-range kind falls back to the error report form.
    const int form = (kind >= 0 && kind <= 2) ? kind : 0;
    QString link = secureAddress(formURL());
    link += QStringLiteral("?type=") + prepText(QLatin1String(kReportTypes[form]));
    // The id is the microsecond counter at the moment of sending, rounded to a whole number.
    link +=
        QStringLiteral("&id=") + prepText(QString::number(std::llround(reporter::microseconds())));
    if (!text.isEmpty())
        link += QStringLiteral("&errorReport=") + prepText(kEol + text + kEol);
    link += QStringLiteral("&hw=") + prepText(HardwareSummary());
    link += QStringLiteral("&gc=") + prepText(GraphicsCardInfo());
    link += QStringLiteral("&ss=") + prepText(systemVersion());
    link +=
        QStringLiteral("&lg=") + prepText(userLanguage() + QStringLiteral(", ") + userLocation());
    link += QStringLiteral("&an=") + prepText(state().applicationFixedName);
    link += QStringLiteral("&ab=") + prepText(buildText());
    link += QStringLiteral("&appVersion=") +
            prepText(shortVersion() + QStringLiteral(" (") + buildText() + QLatin1Char(')'));
    link += QStringLiteral("&appUsage=") + prepText(memoryUsage());
    // This value has no key of its own: the running time joins the appUsage value after an encoded
    // space.
    link += prepText(QLatin1Char(' ') + runningTime());
    link += QStringLiteral("&processor=") + prepText(processorBreed());
    link += QStringLiteral("&m=") + prepText(QString::number(system[0]));
    link += QStringLiteral("&n=") + prepText(QString::number(system[1]));
    link += QStringLiteral("&b=") + prepText(QString::number(system[2]));
    const QString extra = extraAppInfo();
    if (!extra.isEmpty())
        link += QStringLiteral("&aei=") + prepText(extra.left(5120));
    if (IsAPEinstalled())
        link += QStringLiteral("&unsanity=true");

    // Every value is encoded already: the text goes out byte for byte.
    ShowURL(QUrl::fromEncoded(link.toLatin1(), QUrl::StrictMode), QLatin1String(kFormNames[form]));
}

QString StreamlinedErrorReporter::memoryUsage()
{
    // Resident bytes are converted to mebibytes and rounded, so 157,286,400 bytes gives "150 MB".
    const double megabytes = double(reporter::SystemProfile::residentBytes()) / 1048576.0;
    return QString::number(std::llround(megabytes)) + QStringLiteral(" MB (") +
           QString::number(liveObjects()) + QStringLiteral(" obj)");
}

QString StreamlinedErrorReporter::runningTime()
{
    // Ticks are sixtieths of a second, so the difference since init divided by 60 gives whole
    // seconds; for example, 3725 s gives 1 h, 2 min and 5 s, shown as "1:2:5".
    const long long s = std::llround((ticks() - state().appRunTime) / 60.0);
    const long long minutesTotal = s / 60;
    const long long hoursTotal = minutesTotal / 60;
    const long long days = hoursTotal / 24;
    const long long hours = hoursTotal - 24 * days;
    const long long minutes = minutesTotal - 60 * hoursTotal;
    const long long seconds = s - 60 * minutesTotal;
    QStringList parts;
    // Leading units are dropped while they are zero, but once a larger unit shows, every smaller
    // one follows even when zero: exactly one day gives "1:0:0:0".
    if (days > 0)
        parts << QString::number(days);
    if (days > 0 || hours > 0)
        parts << QString::number(hours);
    if (days > 0 || hours > 0 || minutes > 0)
        parts << QString::number(minutes);
    parts << QString::number(seconds);
    return parts.join(QLatin1Char(':'));
}

QString StreamlinedErrorReporter::updateString()
{
    const std::array<int, 3> system = reporter::SystemProfile::kernelVersionNumbers();
    // The update query carries only the product name, build, processor and kernel numbers, each
    // encoded like a report value.
    return QStringLiteral(GLARVIN_SITE_URL "/update.php?") + QStringLiteral("appName=") +
           prepText(state().applicationFixedName) + QStringLiteral("&appBuild=") +
           prepText(buildText()) + QStringLiteral("&processor=") + prepText(processorBreed()) +
           QStringLiteral("&m=") + prepText(QString::number(system[0])) + QStringLiteral("&n=") +
           prepText(QString::number(system[1])) + QStringLiteral("&b=") +
           prepText(QString::number(system[2]));
}

void StreamlinedErrorReporter::statLog(const QString &text)
{
    const double memoryBytes = double(reporter::SystemProfile::residentBytes());
    // This first reading is the timestamp shown; the second, taken while the line is built,
    // measures the time since the previous statLog ended.
    const double first = reporter::microseconds();
    const QString line = grouped(memoryBytes) + QStringLiteral("  ") + grouped(first) +
                         QLatin1Char('/') + grouped(reporter::microseconds() - state().lastTicks) +
                         QStringLiteral("  ") + QString::number(liveObjects()) +
                         QStringLiteral("  ") + text;
    // While checkpoint logging is on, the line becomes the checkpoint, which setCheckPoint also
    // appends to the Desktop log.
    if (CheckPointLogging())
        setCheckPoint(line);
    else
        SystemLog(line);
    // Read after logging, so the next interval excludes the time spent writing this line.
    state().lastTicks = reporter::microseconds();
}
