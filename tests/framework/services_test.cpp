/*
 * Exercises three process-wide services: the in-memory system log, the dialog presenter slot and
 * the link opener. Each test replaces a global with a test double. The doubles are a
 * ScriptedDialogAnswerer, a LinkRecorder, or a PATH pointing at a temporary folder that holds a
 * hand-written xdg-open script. A scoped guard or an explicit reset at the end puts the global
 * back, so the next test starts from the same state. The log tests turn syslog forwarding off and
 * clear the buffer first, because the dialog tests read that same buffer. A link that fails
 * reaches the user only as one MessageDialog, which the answerer records so its text can be
 * compared.
 */
#include "framework/dialogs.h"
#include "framework/linkopener.h"
#include "framework/systemlog.h"

#include "support/testenv.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

TEST(SystemLog, KeepsEveryLineWithItsIdentForReaders)
{
    // Syslog forwarding is turned off here and back on at the end, because the setting is
    // process-wide and every test in the binary shares it.
    framework::setSystemLogToSyslog(false);
    framework::clearSystemLog();
    framework::setSystemLogIdent(QStringLiteral("Glarvin Test"));
    // SystemLog and DebugLog both land in the same buffer in call order, and the first entry
    // carries the ident set just before it.
    SystemLog(QStringLiteral("first"));
    DebugLog(QStringLiteral("second"));
    const auto entries = framework::systemLogEntries();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].ident, QStringLiteral("Glarvin Test"));
    EXPECT_EQ(entries[0].text, QStringLiteral("first"));
    EXPECT_EQ(entries[1].text, QStringLiteral("second"));
    // Clearing must empty the buffer at once, or later tests would count these two lines among
    // their own.
    framework::clearSystemLog();
    EXPECT_TRUE(framework::systemLogEntries().isEmpty());
    // The empty ident is restored so entries written by other tests do not carry this test's name.
    framework::setSystemLogIdent(QString());
    framework::setSystemLogToSyslog(true);
}

TEST(SystemLog, LinesFromManyThreadsAreAllKeptAndOnlyTheNewestThousand)
{
    framework::setSystemLogToSyslog(false);
    framework::clearSystemLog();
    // Four threads write 300 lines each at the same time, 1200 in all. None may be lost to races,
    // yet the buffer keeps only the newest 1000, so the count comes out at exactly the cap.
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back(QThread::create([t] {
            for (int i = 0; i < 300; ++i)
                SystemLog(QStringLiteral("%1-%2").arg(t).arg(i));
        }));
        threads.back()->start();
    }
    // Every thread is joined before reading, so all 1200 writes have finished and the buffer has
    // already been trimmed to 1000.
    for (auto &thread : threads)
        thread->wait();
    const auto entries = framework::systemLogEntries();
    EXPECT_EQ(entries.size(), 1000);
    framework::clearSystemLog();
    framework::setSystemLogToSyslog(true);
}

TEST(Dialogs, TheAnswererRecordsDialogsAndAnswersInScriptOrder)
{
    // The scope installs the answerer as the global presenter for the lifetime of this test.
    auto answerer = std::make_shared<ScriptedDialogAnswerer>();
    ScopedDialogPresenter scope(answerer);
    // Two answers are queued but three dialogs are shown. The first takes Alternate, MsgBox uses
    // up Action, and the third finds the script empty, gets Cancel and is counted as unexpected.
    answerer->answer(DialogButton::Alternate);
    answerer->answer(DialogButton::Action);
    MessageDialog backup;
    backup.message = QStringLiteral("Back up?");
    backup.alternateVisible = true;
    backup.alternateCaption = QStringLiteral("&Don't Backup");
    EXPECT_EQ(ShowMessageDialog(backup), DialogButton::Alternate);
    // MsgBox still goes through the presenter and is recorded with no Cancel button visible.
    MsgBox(QStringLiteral("Saved."));
    EXPECT_EQ(ShowMessageDialog(backup), DialogButton::Cancel); // script used up: fallback
    ASSERT_EQ(answerer->shown().size(), 3);
    EXPECT_EQ(answerer->shown()[0].alternateCaption, QStringLiteral("&Don't Backup"));
    EXPECT_EQ(answerer->shown()[1].message, QStringLiteral("Saved."));
    EXPECT_FALSE(answerer->shown()[1].cancelVisible);
    EXPECT_EQ(answerer->unexpected(), 1);
}

TEST(Dialogs, WithoutAPresenterTheSafeAnswerIsGivenAndLogged)
{
    // With no presenter installed, each dialog is answered without asking and its message is
    // written to the system log, so the log is cleared first and read back afterwards.
    framework::setSystemLogToSyslog(false);
    framework::clearSystemLog();
    MessageDialog overwrite;
    overwrite.message = QStringLiteral("Replace the file?");
    overwrite.cancelVisible = true;
    // A dialog that shows Cancel is answered with Cancel.
    EXPECT_EQ(ShowMessageDialog(overwrite), DialogButton::Cancel);
    MessageDialog info;
    info.message = QStringLiteral("Done");
    // A dialog without Cancel is answered with its default button, here Action.
    info.defaultButton = DialogButton::Action;
    EXPECT_EQ(ShowMessageDialog(info), DialogButton::Action);
    // There is one entry per dialog, in the order the dialogs were shown.
    ASSERT_EQ(framework::systemLogEntries().size(), 2);
    EXPECT_TRUE(framework::systemLogEntries()[0].text.contains(QLatin1String("Replace the file?")));
    framework::setSystemLogToSyslog(true);
}

TEST(Dialogs, ThePresenterInUseOutlivesItsReplacement)
{
    auto first = std::make_shared<ScriptedDialogAnswerer>();
    first->answer(DialogButton::Alternate);
    // The global slot and first both hold the answerer, and inUse takes a further reference.
    framework::setDialogPresenter(first);
    const std::shared_ptr<DialogPresenter> inUse = framework::dialogPresenter();
    // Once first is dropped and the slot is cleared, inUse is the only owner left. The presenter
    // fetched earlier must stay alive and still give its queued Alternate.
    first.reset();
    framework::setDialogPresenter(nullptr); // the slot was the last other holder
    MessageDialog question;
    question.message = QStringLiteral("Keep both?");
    EXPECT_EQ(inUse->show(question), DialogButton::Alternate);
}

TEST(LinkOpener, TheRecorderReceivesEveryValidLinkOnly)
{
    auto recorder = std::make_shared<LinkRecorder>();
    // Both doubles are installed, so no real browser starts and any failure message is captured
    // instead of shown.
    ScopedLinkOpener scope(recorder);
    auto dialogs = std::make_shared<ScriptedDialogAnswerer>();
    ScopedDialogPresenter presenter(dialogs);
    const QString name = QStringLiteral("the form");
    // The escaped space in the query must reach the recorder unchanged; it is compared below in
    // its fully encoded form.
    EXPECT_TRUE(
        ShowURL(QUrl(QStringLiteral("https://www.example.com/form?a=1&b=two%20words")), name));
    EXPECT_TRUE(ShowURL(QUrl::fromLocalFile(QStringLiteral("/tmp/help/index.html#anchor")), name));
    // A URL with no scheme is refused before it reaches the recorder and without a dialog, which
    // is why the recorder ends with three links, not four.
    EXPECT_FALSE(ShowURL(QUrl(QStringLiteral("no scheme here")), name));
    EXPECT_TRUE(dialogs->shown().isEmpty()) << "nothing to say about a link that was opened";
    // From here the recorder reports failure: ShowURL returns false, the link is still recorded,
    // and exactly one dialog explains it.
    recorder->setResult(false);
    EXPECT_FALSE(ShowURL(QUrl(QStringLiteral("https://www.example.com/")), name));
    ASSERT_EQ(recorder->opened().size(), 3);
    EXPECT_EQ(recorder->opened()[0].query(QUrl::FullyEncoded), QStringLiteral("a=1&b=two%20words"));
    EXPECT_TRUE(recorder->opened()[1].isLocalFile());
    EXPECT_EQ(dialogs->shown().size(), 1);
}

// Where a link cannot be opened, the message names it, gives its address (a folder by its path, a
// long address without its query, whole in the details) and says why: no program on the PATH that
// opens links and files, or a desktop that did not take it.
TEST(LinkOpener, ALinkThatCannotBeOpenedSaysWhichAndWhy)
{
    // PATH is pointed at an empty temporary folder, so each case decides whether xdg-open exists
    // by writing or removing a script there. The recorder always reports failure, so every case
    // ends in one dialog.
    const QTemporaryDir bin;
    const QTemporaryDir folder;
    ASSERT_TRUE(bin.isValid() && folder.isValid());
    const testenv::ScopedVariable path("PATH", QFile::encodeName(bin.path()));
    auto recorder = std::make_shared<LinkRecorder>();
    recorder->setResult(false);
    ScopedLinkOpener scope(recorder);
    auto dialogs = std::make_shared<ScriptedDialogAnswerer>();
    ScopedDialogPresenter presenter(dialogs);

    const QString noOpener = QStringLiteral("the program that opens links and files (xdg-open) is "
                                            "not installed.");
    // The 300-character query makes this the long address of the last case. Its explanation must
    // stop at /form, while details holds report unchanged.
    const QString report =
        QStringLiteral("https://www.example.com/form?report=") + QString(300, QLatin1Char('x'));
    struct Case
    {
        QUrl url;
        bool xdgOpen;
        QString explanation;
        QString details;
    };
    // The cases pair a page and a folder with a missing xdg-open and with one that exists but
    // fails. Only the long address has non-empty details.
    const Case cases[] = {
        {QUrl(QStringLiteral("https://www.example.com/two%20words%2F?a=1")),
         false,
         QStringLiteral("The page https://www.example.com/two%20words%2F?a=1 could not be opened. "
                        "No web browser is set up to open it: ") +
             noOpener + QStringLiteral(" You can open the page in a web browser yourself."),
         QString()},
        {QUrl(QStringLiteral("https://www.example.com/")),
         true,
         QStringLiteral("The page https://www.example.com/ could not be opened. The desktop did "
                        "not open it in a web browser. You can open the page in a web browser "
                        "yourself."),
         QString()},
        {QUrl::fromLocalFile(folder.path()),
         false,
         QStringLiteral("The folder ") + folder.path() +
             QStringLiteral(" could not be opened. No file manager is set up to open it: ") +
             noOpener + QStringLiteral(" You can open the folder in a file manager yourself."),
         QString()},
        {QUrl::fromLocalFile(folder.path()),
         true,
         QStringLiteral("The folder ") + folder.path() +
             QStringLiteral(" could not be opened. The desktop did not open it in a file manager. "
                            "You can open the folder in a file manager yourself."),
         QString()},
        {QUrl(report),
         false,
         QStringLiteral("The page https://www.example.com/form could not be opened. No web browser "
                        "is set up to open it: ") +
             noOpener + QStringLiteral(" You can open the page in a web browser yourself."),
         report},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url.toString().left(80).toStdString());
        // The script is written or removed on every pass because the cases alternate. A present
        // script does nothing but exit with status 3, and only its owner may read and run it.
        QFile opener(bin.path() + QStringLiteral("/xdg-open"));
        if (c.xdgOpen) {
            ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
            opener.write("#!/bin/sh\nexit 3\n");
            opener.close();
            opener.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        } else {
            opener.remove();
        }
        // The answerer is cleared so each case sees only its own dialog.
        dialogs->clear();
        EXPECT_FALSE(ShowURL(c.url, QStringLiteral("the test link")));
        ASSERT_EQ(dialogs->shown().size(), 1);
        const MessageDialog &said = dialogs->shown().front();
        EXPECT_EQ(said.message, QStringLiteral("Unable to open the test link."));
        EXPECT_EQ(said.explanation, c.explanation);
        EXPECT_EQ(said.details, c.details);
        EXPECT_EQ(said.icon, MessageDialog::Icon::Caution);
    }
}

// A failed xdg-open is quoted by what explains its failure: not the lines naming each program it
// looked for and did not find, as Debian's xdg-open writes a dozen and more of them first; when
// nothing else is said, the last of them, and of a longer text the end, within 400 characters.
TEST(LinkOpener, AFailedXdgOpenIsQuotedByTheLinesThatExplain)
{
    // Here no desktop opener is installed, so the link goes to the xdg-open script on PATH.
    // ShowURL returns true once the link is handed on, and the failure arrives later as a dialog.
    const QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    const testenv::ScopedVariable path("PATH", QFile::encodeName(bin.path()));
    ScopedLinkOpener desktop(nullptr);
    auto dialogs = std::make_shared<ScriptedDialogAnswerer>();
    ScopedDialogPresenter presenter(dialogs);

    // Joined, twenty not-found lines run far past 400 characters. The expected quote for the
    // second case is therefore an ellipsis plus the last 399 characters, 400 in all.
    QStringList notFound;
    for (int i = 1; i <= 20; ++i)
        notFound << QStringLiteral("/usr/bin/xdg-open: 882: browser%1: not found").arg(i);
    const QString tail = notFound.join(QLatin1Char(' ')).right(399);
    struct Case
    {
        const char *what;
        QStringList lines; // written to its error output, one each, before it exits with 3
        QString said;
    };
    const Case cases[] = {
        {"the explanation before the programs not found",
         QStringList{QStringLiteral("gio: https://www.example.com/: Operation not supported")} +
             notFound,
         QStringLiteral("gio: https://www.example.com/: Operation not supported")},
        {"nothing but programs not found", notFound, QChar(0x2026) + tail},
    };
    // This checks the expectation itself: the kept tail must end with the last not-found line.
    ASSERT_TRUE(tail.endsWith(QLatin1String("browser20: not found")));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QFile opener(bin.path() + QStringLiteral("/xdg-open"));
        opener.remove();
        ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
        // The script passes each line to printf single-quoted and sends the output to standard
        // error; none of the lines contains a single quote.
        opener.write("#!/bin/sh\nprintf '%s\\n'");
        for (const QString &line : c.lines)
            opener.write(" '" + line.toUtf8() + "'");
        opener.write(" >&2\nexit 3\n");
        opener.close();
        opener.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        dialogs->clear();
        EXPECT_TRUE(ShowURL(QUrl(QStringLiteral("https://www.example.com/")),
                            QStringLiteral("the test link")));
        // The opening runs asynchronously. The test polls for up to a minute until no links are
        // still opening, and only then checks the dialog.
        ASSERT_TRUE(QTest::qWaitFor([] { return framework::linksOpening() == 0; }, 60000));
        ASSERT_EQ(dialogs->shown().size(), 1);
        EXPECT_EQ(dialogs->shown().front().explanation,
                  QStringLiteral("The page https://www.example.com/ could not be opened. The "
                                 "desktop did not open it in a web browser: xdg-open ended with "
                                 "status 3 and said “") +
                      c.said +
                      QStringLiteral("”. You can open the page in a web browser yourself."));
    }
}

// A link opened from a worker (the aligner's delivery) is opened, and its message shown, on the
// main thread, which alone may show a dialog.
TEST(LinkOpener, ALinkFromAWorkerIsOpenedOnTheMainThread)
{
    auto recorder = std::make_shared<LinkRecorder>();
    recorder->setResult(false);
    ScopedLinkOpener scope(recorder);
    auto dialogs = std::make_shared<ScriptedDialogAnswerer>();
    ScopedDialogPresenter presenter(dialogs);
    // The responder notes which thread each dialog was answered on.
    QThread *shownOn = nullptr;
    dialogs->setResponder([&shownOn](const MessageDialog &) {
        shownOn = QThread::currentThread();
        return DialogButton::Action;
    });
    bool handedOn = false;
    // ShowURL on the worker returns true once it has handed the link on. The opening and its
    // failure dialog happen later on the main thread, so the test spins the main event loop with
    // qWaitFor instead of expecting the dialog as soon as the worker ends.
    std::unique_ptr<QThread> worker(QThread::create([&handedOn] {
        handedOn =
            ShowURL(QUrl(QStringLiteral("https://www.example.com/")), QStringLiteral("the site"));
    }));
    worker->start();
    ASSERT_TRUE(worker->wait(10000));
    EXPECT_TRUE(handedOn);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs->shown().isEmpty(); }, 10000));
    // The dialog answered on the test's own thread, plus the one recorded link, show that the work
    // ran on the main thread and not on the worker.
    EXPECT_EQ(shownOn, QThread::currentThread());
    EXPECT_EQ(recorder->opened().size(), 1);
}
