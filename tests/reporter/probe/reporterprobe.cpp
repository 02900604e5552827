// A small program that starts the way Glarvin does (the reporter's init and crash detector inside
// an application object of the real bundle) and then fails as its first argument says:
//   throw <answer>    an exception escapes an event handler; the error dialog is answered
//   segv              a null pointer is written on the main thread
//   segv-thread       the same on a worker thread
//   idle              prints "ready" and waits to be killed
//   quit              quits cleanly (the crash flag is cleared)
//   start             does nothing more
// Every dialog is printed as one "DIALOG" line and answered with the second argument (action,
// cancel or alternate; cancel when missing); every link is printed as one "LINK" line.
// With GLARVIN_PROBE_SCREENSHOT=<file stem> the dialogs are the program's real message boxes
// instead: each is photographed (<stem>.png, the box; <stem>-screen.png, the whole screen) and then
// dismissed.
#include "app/app.h"
#include "app/application.h"
#include "app/messageboxpresenter.h"
#include "app/services.h"

#include "platform/cfbundleref.h"

#include "framework/dialogs.h"
#include "framework/exceptions.h"
#include "framework/guard.h"
#include "framework/linkopener.h"

#include "reporter/reporterservices.h"

#include <QApplication>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <thread>

namespace {

DialogButton g_answer = DialogButton::Cancel;

QString flat(QString text)
{
    return text.replace(QLatin1Char('\r'), QLatin1String("\\r"))
        .replace(QLatin1Char('\n'), QLatin1String("\\n"));
}

class PrintingPresenter : public DialogPresenter
{
public:
    DialogButton show(const MessageDialog &d) override
    {
        const char *icons[] = {"note", "caution", "stop", "question"};
        std::printf("DIALOG %s|%s|%s|%s|%s|%s|%s|%s\n",
                    icons[int(d.icon)],
                    qPrintable(flat(d.title)),
                    qPrintable(flat(d.message)),
                    qPrintable(flat(d.explanation)),
                    qPrintable(d.actionCaption),
                    d.cancelVisible ? qPrintable(d.cancelCaption) : "",
                    d.alternateVisible ? qPrintable(d.alternateCaption) : "",
                    d.defaultButton == DialogButton::Action ? "default-action" : "default-other");
        std::fflush(stdout);
        return g_answer;
    }
};

class PrintingOpener : public LinkOpener
{
public:
    bool open(const QUrl &url) override
    {
        std::printf("LINK %s\n", url.toEncoded().constData());
        std::fflush(stdout);
        return true;
    }
};

// Read at run time, so the compiler cannot prove the write below faults and drop the call.
int *volatile g_nowhere = nullptr;

__attribute__((noinline)) void crashNow()
{
    *g_nowhere = 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const QString answer = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    if (answer == QLatin1String("action"))
        g_answer = DialogButton::Action;
    else if (answer == QLatin1String("alternate"))
        g_answer = DialogButton::Alternate;

    setMainBundleFolder(QStringLiteral(GLARVIN_BUNDLE_DIR));
    class App app;
    shell::registerApplication(&app);
    reporter::install();
    const QString screenshot = qEnvironmentVariable("GLARVIN_PROBE_SCREENSHOT");
    if (screenshot.isEmpty()) {
        framework::setDialogPresenter(std::make_shared<PrintingPresenter>());
    } else {
        framework::setDialogPresenter(std::make_shared<MessageBoxPresenter>());
        auto *watch = new QTimer(&application);
        QObject::connect(watch, &QTimer::timeout, [screenshot, seen = 0]() mutable {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || ++seen < 10)
                return;
            box->grab().save(screenshot + QStringLiteral(".png"));
            QGuiApplication::primaryScreen()->grabWindow(0).save(screenshot +
                                                                 QStringLiteral("-screen.png"));
            seen = 0;
            box->reject();
        });
        watch->start(100);
    }
    framework::setLinkOpener(std::make_shared<PrintingOpener>());

    ErrorReporterServices &reporter = shell::services().StreamlinedErrorReporter();
    reporter.init(QStringLiteral("Glarvin"));
    reporter.CrashDetectorInstall();

    if (mode == QLatin1String("throw")) {
        // The exception escapes a guarded event handler; the program goes on once it is reported.
        QTimer::singleShot(0, &application, [] {
            guarded([] {
                throw RuntimeException(QStringLiteral("The probe failed \"on purpose\""), 42);
            });
            std::printf("continued\n");
            std::fflush(stdout);
            QCoreApplication::exit(0);
        });
        return application.exec();
    }
    if (mode == QLatin1String("segv"))
        crashNow();
    if (mode == QLatin1String("segv-thread")) {
        std::thread worker(crashNow);
        worker.join();
    }
    if (mode == QLatin1String("idle")) {
        std::printf("ready\n");
        std::fflush(stdout);
        return application.exec();
    }
    if (mode == QLatin1String("quit"))
        reporter.CrashDetectorRemove();
    return 0;
}
