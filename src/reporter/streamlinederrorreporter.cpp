// The reporter's class-level state and texts, its start-up call and the error report.
#include "streamlinederrorreporter.h"

#include "reporter/crashwriter.h"
#include "reporter/reporterstate.h"
#include "reporter/systemprofile.h"

#include "app/appkit2011.h"
#include "app/application.h"

#include "platform/corefoundation.h"

#include "framework/buildfacts.h"
#include "framework/dialogs.h"
#include "framework/exceptions.h"
#include "framework/folderitem.h"
#include "framework/localized.h"
#include "framework/regularfile.h"
#include "framework/specialfolder.h"
#include "framework/systemlog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QThread>

#include <cmath>
#include <exception>
#include <functional>
#include <mutex>

namespace reporter::detail {

namespace {
std::mutex s_clockMutex;
std::function<QDateTime()> s_now;
} // namespace

ReporterState &state()
{
    static ReporterState s_state;
    return s_state;
}

QString displayName()
{
    if (AppKit2011 *app = shell::applicationOrNull())
        return app->DisplayName();
    return QCoreApplication::applicationName();
}

QString shortVersion()
{
    return QStringLiteral(GLARVIN_VERSION);
}

double build()
{
    return double(shell::application().Build());
}

QString buildText()
{
    return QString::number(build(), 'g', 12);
}

QString extraAppInfo()
{
    if (AppKit2011 *app = shell::applicationOrNull())
        return app->ExtraAppInfo();
    return QString();
}

double ticks()
{
    return std::floor(microseconds() * 60.0 / 1e6);
}

QDateTime now()
{
    std::function<QDateTime()> clock;
    {
        std::lock_guard lock(s_clockMutex);
        clock = s_now;
    }
    return clock ? clock() : QDateTime::currentDateTime();
}

void setNowForTesting(std::function<QDateTime()> clock)
{
    std::lock_guard lock(s_clockMutex);
    s_now = std::move(clock);
}

framework::Status appendToDesktopFile(const QString &fileName, const QString &text)
{
    const std::shared_ptr<FolderItem> desktop = SpecialFolder::Desktop();
    if (!desktop || !desktop->Directory())
        return framework::Failure(
            QStringLiteral("there is no Desktop folder%1")
                .arg(desktop ? QStringLiteral(" at “%1”").arg(desktop->NativePath()) : QString()));
    // Only a regular file of the user's, made private: another user's pipe or link on the
    // Desktop must neither block the program nor receive its diagnostics.
    return regularfile::append(QDir(desktop->NativePath()).filePath(fileName), text.toUtf8());
}

} // namespace reporter::detail

using namespace reporter::detail;

namespace {

// "+0.00": the local offset from GMT in hours, sign always shown.
QString offsetHours(const QDateTime &when)
{
    const double hours = when.offsetFromUtc() / 3600.0;
    return (hours < 0 ? QStringLiteral("-") : QStringLiteral("+")) +
           QString::number(std::abs(hours), 'f', 2);
}

const QString kEnhancerWarning = QStringLiteral("!! UNSANITY HAXIES ARE IN MEMORY SPACE !!");

} // namespace

// ---------------------------------------------------------------------------------------------
// Texts

#define GLARVIN_REPORTER_TEXT(name, english)                                                       \
    GLARVIN_LOCALIZED_TEXT(StreamlinedErrorReporter, "StreamlinedErrorReporter", name, english)

GLARVIN_REPORTER_TEXT(formURL, QStringLiteral(GLARVIN_SITE_URL "/contact/reportForm.php"))
GLARVIN_REPORTER_TEXT(CloseDialog, QStringLiteral("Ignore"))
GLARVIN_REPORTER_TEXT(QuitCaption, QStringLiteral("Quit <appname>"))
GLARVIN_REPORTER_TEXT(SendReport, QStringLiteral("Send Report"))
GLARVIN_REPORTER_TEXT(
    DisplayMessage,
    QStringLiteral("<errMessage>Please send this error report to Quorvenix along with an "
                   "explanation of what you were doing at the time the error occurred.\r\rSending "
                   "an Error Report requires an active internet connection."))
GLARVIN_REPORTER_TEXT(
    CrashMessageTextWithAPE,
    QStringLiteral("WARNING unsanity haxies have been detcted on this computer, if <appName> "
                   "continues to crash then un-install all unsanity haxies."))
GLARVIN_REPORTER_TEXT(CrashMessageText,
                      QStringLiteral("<appName> crashed or was force quite last time it was used."))
GLARVIN_REPORTER_TEXT(
    CrashexplainationWithAPE,
    QStringLiteral(
        "<AppName> has detected that it crashed or was force quit last time it was used. <appName> "
        "has detected the presence of \"unsanity haxies\", which have been proven to compromise "
        "the stability of other applications. Should problems continue to occur on this computer "
        "we advise all unsanity haxies be removed from this computer."))
GLARVIN_REPORTER_TEXT(
    CrashExplaination,
    QStringLiteral(
        "<appName> has detected that it crashed or was force quit last time it was used."))
GLARVIN_REPORTER_TEXT(SendReportAvailable,
                      QStringLiteral("If the application crashed please click on \"Send Report\" "
                                     "to send the crash report to Quorvenix."))

#undef GLARVIN_REPORTER_TEXT

// ---------------------------------------------------------------------------------------------
// Class-level values

QString StreamlinedErrorReporter::CheckPoint()
{
    return state().checkPoint;
}

void StreamlinedErrorReporter::setCheckPoint(const QString &text)
{
    state().checkPoint = text;
    if (!state().checkPointLogging || text.isEmpty())
        return;
    const QDateTime when = now();
    const QString line = QLocale::system().toString(when.date(), QLocale::ShortFormat) +
                         QLatin1Char(' ') + when.time().toString(QStringLiteral("HH:mm:ss")) +
                         QLatin1Char(' ') + text + kEol;
    // A diagnostics file must never stop the program (a session without a Desktop folder is
    // common here): the failure goes to the system log and the caller carries on.
    if (const framework::Status appended =
            appendToDesktopFile(displayName() + QStringLiteral(".log"), line);
        !appended)
        SystemLog(QStringLiteral("Could not write the checkpoint log: %1").arg(appended.cause()));
}

bool StreamlinedErrorReporter::CheckPointLogging()
{
    return state().checkPointLogging;
}

void StreamlinedErrorReporter::setCheckPointLogging(bool on)
{
    state().checkPointLogging = on;
}

double StreamlinedErrorReporter::lastTicks()
{
    return state().lastTicks;
}

void StreamlinedErrorReporter::resetForTesting()
{
    state() = ReporterState();
}

void StreamlinedErrorReporter::init(const QString &name)
{
    state().applicationFixedName = name;
    state().appRunTime = ticks();
    reporter::CrashWriter::install();
}

// ---------------------------------------------------------------------------------------------
// The error report

namespace {

// The error dialog: Send Report (the default), Ignore, and Quit.
MessageDialog errorDialog(const QString &name)
{
    MessageDialog dialog;
    dialog.icon = MessageDialog::Icon::Caution;
    dialog.title = name;
    dialog.message = name + QStringLiteral(" Encountered an error");
    dialog.actionCaption = StreamlinedErrorReporter::SendReport();
    dialog.cancelCaption = StreamlinedErrorReporter::CloseDialog();
    dialog.cancelVisible = true;
    dialog.alternateCaption =
        Replace(StreamlinedErrorReporter::QuitCaption(), QStringLiteral("<appname>"), name);
    dialog.alternateVisible = true;
    dialog.defaultButton = DialogButton::Action;
    return dialog;
}

// What is sent of an error: its message, the checkpoint, the enhancer warning and its stack; and
// the first two stack entries, which the dialog names.
struct ErrorReport
{
    QString text;
    QString frames[2];
};

ErrorReport errorReport(const RuntimeException &error, bool enhancer)
{
    ErrorReport report;
    if (error.ErrorNumber() != 0 || !error.Message().isEmpty())
        report.text +=
            QStringLiteral("Message: (%1) %2").arg(error.ErrorNumber()).arg(error.Message()) + kEol;
    const QString checkPoint = StreamlinedErrorReporter::CheckPoint();
    if (!checkPoint.isEmpty())
        report.text += QStringLiteral("CheckPoint: ") + checkPoint + kEol;
    if (enhancer)
        report.text += kEnhancerWarning + kEol;
    const QStringList &stack = error.Stack();
    for (qsizetype i = 0; i < stack.size(); ++i) {
        const QByteArray bytes = stack[i].toUtf8();
        // Long entries that start with a control character are raw data, not a method name.
        if (bytes.size() > 255 && quint8(bytes.front()) < 32)
            continue;
        report.text += stack[i] + kEol;
        if (i < 2)
            report.frames[i] = stack[i];
    }
    return report;
}

// The dated record appended to "<name> Error Report.txt" on the Desktop: the report with the
// program's and the system's description, gathered as it is written. A record that cannot be
// written costs one system-log line.
void appendErrorRecord(StreamlinedErrorReporter &reporter, const QString &name,
                       const QString &report)
{
    try {
        const QDateTime when = now();
        QString record = QStringLiteral("## Error Report created and written to disk at ") +
                         when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
                         QStringLiteral(" (") + offsetHours(when) + QStringLiteral(") ##") + kEol;
        if (reporter.IsAPEinstalled())
            record += kEnhancerWarning + kEol;
        record += name + QLatin1Char(' ') + shortVersion() + kEol;
        record += reporter.memoryUsage() + kEol;
        record += kEol;
        record += report;
        record += extraAppInfo() + kEol;
        record += QStringLiteral("Hardware: ") + reporter.HardwareSummary() + kEol;
        record += QStringLiteral("Graphics: ") + reporter.GraphicsCardInfo() + kEol;
        record += reporter.systemVersion() + QStringLiteral(", Quicktime: ") +
                  reporter.quicktimeVersion() + kEol;
        record += QStringLiteral("Language: ") + reporter.userLanguage() + QStringLiteral(", ") +
                  reporter.userLocation() + kEol;
        record += kEol + kEol;
        if (const framework::Status appended =
                appendToDesktopFile(name + QStringLiteral(" Error Report.txt"), record);
            !appended)
            SystemLog(QStringLiteral("Could not write the error report: %1").arg(appended.cause()));
    } catch (const std::exception &e) {
        SystemLog(QStringLiteral("Could not write the error report: %1")
                      .arg(QString::fromUtf8(e.what())));
    }
}

// Runs work on the application's main thread, the calling thread waiting for it and receiving
// what it raised. False (nothing run) when the caller is on the main thread or there is no
// application.
bool runOnMainThread(const std::function<void()> &work)
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application || QThread::currentThread() == application->thread())
        return false;
    std::exception_ptr failure;
    QMetaObject::invokeMethod(
        application,
        [&] {
            try {
                work();
            } catch (...) {
                failure = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (failure)
        std::rethrow_exception(failure);
    return true;
}

} // namespace

void StreamlinedErrorReporter::HandleError(const RuntimeException &error)
{
    // The dialog lives on the main thread.
    if (runOnMainThread([&] { HandleError(error); }))
        return;

    // From here on, closing the last window no longer ends the program.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    const QString name = displayName();
    MessageDialog dialog = errorDialog(name);
    const ErrorReport report = errorReport(error, IsAPEinstalled());
    const QString where = QLatin1Char('"') + report.frames[0] + QStringLiteral("\" occured in ") +
                          report.frames[1] + QStringLiteral(". ");
    dialog.explanation = Replace(DisplayMessage(), QStringLiteral("<errMessage>"), where);
    appendErrorRecord(*this, name, report.text);

    QApplication::beep();
    switch (ShowMessageDialog(dialog)) {
    case DialogButton::Action:
        Send(0, report.text);
        break;
    case DialogButton::Alternate:
        CoreFoundation::killApplication();
    case DialogButton::Cancel:
        break;
    }
}
