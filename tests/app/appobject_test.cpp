/*
 * Exercises the application object through the ShellTest fixture: the start-up order, documents
 * held back until Open, open-document requests batched by the open-document timer, Apple events
 * and activation, URL pair parsing and menu dispatch. Each test builds the app with makeApp (not
 * yet opened) or openApp (already opened), drives its handle* entry points, and compares the
 * fixture's call log and recording services (main.batches, welcome, links) with expected
 * sequences. Batches leave the timer from the event loop, not during the call, so tests that hand
 * in documents wait with waitForBatch before they look at main.batches.
 */
#include "shellfixture.h"

#include "app/opendoctimer.h"
#include "app/startup.h"

#include "framework/exceptions.h"
#include "framework/folderitem.h"
#include "platform/cleanonquit.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

namespace {

// Prefixes each name with /photos/ so the expectations below can name only the file part;
// {"a.jpg", "b.jpg"} gives two items, in that order.
shell::FileItemList files(const QStringList &paths)
{
    shell::FileItemList list;
    for (const QString &path : paths)
        list.push_back(shell::fileItem(QStringLiteral("/photos/") + path));
    return list;
}

// Waits until the documents handed in so far have left the open-document timer: its 1 ms timer
// has fired and taken the batch out. The ceiling is only there for a run that never gets there.
[[nodiscard]] bool waitForBatch(const AppKit2011 &a)
{
    // Both tests are needed: the timer must have fired (no longer armed) and taken the batch out
    // (imageArray empty). The call returns false only when the 10 s ceiling passes, and
    // [[nodiscard]] keeps callers from ignoring that.
    return QTest::qWaitFor([&] { return !a.myODTimer->armed() && a.myODTimer->imageArray.empty(); },
                           10000);
}

} // namespace

TEST_F(ShellTest, OpenRunsTheStartUpWorkInOrderThenDocumentsThenActivation)
{
    RecordingApp &a = makeApp();
    shell::FileItemList launch = files({"a.jpg", "b.jpg"});
    // Before handleOpen the documents are only stored, so nothing reaches the log yet.
    a._OpenTheseDocuments(launch);
    EXPECT_TRUE(log.calls.isEmpty()) << "documents are held back until Open has run";

    a.handleOpen();
    // The held documents go out as one OpenDocuments call and one AddPhotos call after the install
    // check and before activation; "Activate 0" is the plain activation, while a reopen event logs
    // "Activate 1", as the Apple event test shows.
    EXPECT_EQ(log.calls,
              (QStringList{"BuildMenuBar",
                           "Open",
                           "init Glarvin",
                           "CrashDetectorInstall",
                           "Check",
                           "Perchmover Close",
                           "OpenDocuments a.jpg,b.jpg",
                           "AddPhotos a.jpg,b.jpg 1",
                           "Activate 0"}));
    EXPECT_TRUE(a.isOpen);
    EXPECT_TRUE(
        a.urlTag.startsWith(QStringLiteral("?utm_medium=program&utm_source=glarvin&appBuild=")));
    EXPECT_FALSE(FileEditInJolliveraPhotos()->Visible());
    EXPECT_FALSE(UntitledSeparator5()->Visible());
    // QChar(8) is the backspace character, set as EditClear's command key.
    EXPECT_EQ(EditClear()->CommandKey(), QString(QChar(8)));
    // The work folder was configured under the cache folder.
    ASSERT_TRUE(CleanOnQuit::RootFolder);
    EXPECT_EQ(CleanOnQuit::RootFolder->NativePath(),
              home().cacheHome() + QStringLiteral("/Cleanup At Startup/Glarvin"));
    EXPECT_TRUE(CleanOnQuit::RootFolder->Exists());
}

TEST_F(ShellTest, InstallCheckThatAsksToQuitSkipsHelpAndWorkFolderButStillSetsTheRemoveKey)
{
    // Makes the install check answer that the program should quit.
    checkAnswer = true;
    RecordingApp &a = makeApp();
    a.handleOpen();
    EXPECT_EQ(log.count(QStringLiteral("Perchmover Close")), 0) << "the offer window stays open";
    EXPECT_FALSE(CleanOnQuit::RootFolder);
    EXPECT_EQ(EditClear()->CommandKey(), QString(QChar(8)));
    // The quit is requested once Open has returned: the quit path runs.
    QCoreApplication::processEvents();
    EXPECT_EQ(log.count(QStringLiteral("WillQuit")), 1);
}

TEST_F(ShellTest, ActivationWhileTheInstallCheckQuitsShowsNoWelcomeWindow)
{
    checkAnswer = true;
    RecordingApp &a = makeApp();
    a.handleOpen();
    // The desktop activates the program before the queued quit runs.
    a.handleActivate();
    EXPECT_FALSE(welcome.widget.isVisible()) << "no window flashes up before the quit";
    QCoreApplication::processEvents();
    EXPECT_EQ(log.count(QStringLiteral("WillQuit")), 1);
    EXPECT_FALSE(welcome.widget.isVisible());
}

TEST_F(ShellTest, ExceptionInOpenIsReportedAndTheApplicationStillOpens)
{
    RecordingApp &a = makeApp();
    // Open throws; the error is reported through HandleError before the held documents go out, and
    // the app still ends up open and activated.
    a.openRaises = true;
    shell::FileItemList launch = files({"a.jpg"});
    a._OpenTheseDocuments(launch);
    a.handleOpen();
    EXPECT_TRUE(a.isOpen);
    EXPECT_EQ(log.count(QStringLiteral("HandleError Open failed")), 1);
    EXPECT_LT(log.indexOf(QStringLiteral("HandleError Open failed")),
              log.indexOf(QStringLiteral("OpenDocuments a.jpg")));
    EXPECT_EQ(log.calls.last(), QStringLiteral("Activate 0"));
}

TEST_F(ShellTest, DocumentsOfOneRequestGoOutInOneBatch)
{
    RecordingApp &a = openApp();
    for (const char *name : {"1.jpg", "2.jpg", "3.jpg"})
        a.handleOpenDocument(shell::fileItem(QStringLiteral("/photos/") + QLatin1String(name)));
    // Nothing is handed on during the calls themselves; the three requests wait in the timer.
    EXPECT_TRUE(main.batches.isEmpty());
    ASSERT_TRUE(waitForBatch(a));
    EXPECT_EQ(main.batches, (QList<QStringList>{{"1.jpg", "2.jpg", "3.jpg"}}));
    EXPECT_TRUE(a.myODTimer->imageArray.empty());

    // A second request reuses the timer and makes a batch of its own.
    const OpenDocTimer *timer = a.myODTimer.get();
    a.handleOpenDocument(shell::fileItem(QStringLiteral("/photos/4.jpg")));
    ASSERT_TRUE(waitForBatch(a));
    // The same timer object serves the second request, yet its document forms a separate batch,
    // giving two batches in all.
    EXPECT_EQ(a.myODTimer.get(), timer);
    EXPECT_EQ(main.batches.size(), 2);
}

TEST_F(ShellTest, RequestsBeforeOpenAreHandedOnTogetherAfterIt)
{
    RecordingApp &a = makeApp();
    a.handleOpenDocument(shell::fileItem(QStringLiteral("/photos/1.jpg")));
    ASSERT_TRUE(waitForBatch(a));
    a.handleOpenDocument(shell::fileItem(QStringLiteral("/photos/2.jpg")));
    ASSERT_TRUE(waitForBatch(a));
    // Before Open the timer fires for each request but keeps the documents; after handleOpen the
    // two go out together as one batch, ahead of activation.
    EXPECT_TRUE(main.batches.isEmpty());
    a.handleOpen();
    EXPECT_EQ(main.batches, (QList<QStringList>{{"1.jpg", "2.jpg"}}));
    EXPECT_LT(log.indexOf(QStringLiteral("OpenDocuments 1.jpg,2.jpg")),
              log.indexOf(QStringLiteral("Activate 0")));
}

TEST_F(ShellTest, BatchWhoseHandlerRaisedIsNotHandedOnAgain)
{
    RecordingApp &a = openApp();
    int calls = 0;
    shell::Services s;
    // Throws on the first call only, so the first batch fails and later batches reach the real
    // main window.
    s.MainWindow = [&]() -> MainWindowServices & {
        if (++calls == 1)
            throw RuntimeException(QStringLiteral("cannot open"));
        return main;
    };
    shell::setServices(s);
    a.handleOpenDocument(shell::fileItem(QStringLiteral("/photos/bad.jpg")));
    ASSERT_TRUE(waitForBatch(a));
    EXPECT_EQ(log.count(QStringLiteral("HandleError cannot open")), 1);
    a.handleOpenDocument(shell::fileItem(QStringLiteral("/photos/next.jpg")));
    ASSERT_TRUE(waitForBatch(a));
    // The batch whose handler threw is reported once and dropped: the next batch holds only
    // next.jpg, not bad.jpg as well.
    EXPECT_EQ(main.batches, (QList<QStringList>{{"next.jpg"}}));
}

TEST_F(ShellTest, AppleEventsAreRefusedBeforeOpenAndRoutedAfterIt)
{
    RecordingApp &a = makeApp();
    const AppleEvent reopen{QStringLiteral("aevt"), QStringLiteral("rapp"), {}};
    // Before Open the event is refused and activation logs nothing.
    EXPECT_FALSE(a.handleAppleEvent(reopen, reopen.eventClass, reopen.eventID));
    a.handleActivate();
    EXPECT_TRUE(log.calls.isEmpty());
    a.handleOpen();
    log.calls.clear();
    // The class and ID passed here are upper case, unlike the event's own; the reopen is still
    // routed and logs "Activate 1", although the call returns false.
    EXPECT_FALSE(a.handleAppleEvent(reopen, QStringLiteral("AEVT"), QStringLiteral("RAPP")));
    a.handleActivate();
    EXPECT_EQ(log.calls, (QStringList{"Activate 1", "Activate 0"}));
}

TEST(GetUrlPairs, FieldsAreSplitBeforeDecoding)
{
    using Pairs = QList<QPair<QString, QString>>;
    const struct
    {
        const char *url;
        Pairs pairs;
    } cases[] = {
        {"glarvin://a=b&c=d", {{"a", "b"}, {"c", "d"}}},
        {"glarvin://a=b=c", {{"a", "b"}}},
        {"glarvin://flag", {{"flag", ""}}},
        {"glarvin://a=1&&b=2", {{"a", "1"}, {"", ""}, {"b", "2"}}},
        {"x://first://second", {{"first", ""}}},
        {"no scheme here", {{"", ""}}},
        {"glarvin://n%3Dame=v%26alue%20x", {{"n=ame", "v&alue x"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(AppKit2011::urlPairs(QString::fromLatin1(c.url)), c.pairs);
    }
}

TEST_F(ShellTest, ActivationShowsTheWelcomeWindowOnlyWhenNoWindowOfOursIsOpen)
{
    const struct
    {
        bool mainOpen, welcomeOpen, welcomeShown;
    } cases[] = {
        {false, false, true}, {true, false, false}, {false, true, false}, {true, true, false}};
    RecordingApp &a = openApp();
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "main " << c.mainOpen << " welcome " << c.welcomeOpen);
        // The widget is hidden before each try, so a visible widget afterwards means this
        // activation showed it.
        welcome.widget.hide();
        main.open = c.mainOpen;
        welcome.open = c.welcomeOpen;
        // Plain activation and a reopen event must give the same answer in each row.
        for (bool reopen : {false, true}) {
            welcome.widget.hide();
            if (reopen) {
                const AppleEvent e{QStringLiteral("aevt"), QStringLiteral("rapp"), {}};
                a.handleAppleEvent(e, e.eventClass, e.eventID);
            } else {
                a.handleActivate();
            }
            EXPECT_EQ(welcome.widget.isVisible(), c.welcomeShown);
        }
    }
    welcome.widget.hide();
}

TEST_F(ShellTest, DeactivateIsNeverHeldBack)
{
    struct Kit : AppKit2011
    {
        int deactivations = 0;
        // A bare subclass that has never run Open: the deactivation still goes through at once.
        void Deactivate() override { ++deactivations; }
    } kit;
    kit.handleDeactivate();
    EXPECT_EQ(kit.deactivations, 1);
}

TEST_F(ShellTest, HelpLinksCarryTheTrackingTag)
{
    RecordingApp &a = openApp();
    EXPECT_TRUE(a.dispatchMenuChoice(QStringLiteral("HelpGlarvinWebPage")));
    EXPECT_TRUE(a.dispatchMenuChoice(QStringLiteral("HelpGlarvinSupportPage")));
    // appBuild=100 is the build the fixture reports; both links get the same tag, in the order
    // they were dispatched.
    const QString tag = QStringLiteral("?utm_medium=program&utm_source=glarvin&appBuild=100");
    ASSERT_EQ(links->opened().size(), 2);
    EXPECT_EQ(links->opened().at(0).toString(),
              QStringLiteral("https://www.quorvenix.com/glarvin/") + tag);
    EXPECT_EQ(links->opened().at(1).toString(),
              QStringLiteral("https://www.quorvenix.com/support/glarvin.php") + tag);
}

TEST_F(ShellTest, UnboundItemNamesAreNotHandled)
{
    RecordingApp &a = openApp();
    // An unbound name returns false, while a bound one returns true and logs SendFeedback with
    // nothing after the space.
    EXPECT_FALSE(a.dispatchMenuChoice(QStringLiteral("NoSuchItem")));
    EXPECT_TRUE(a.dispatchMenuChoice(QStringLiteral("helpemailsupport")));
    EXPECT_EQ(log.calls, (QStringList{"SendFeedback "}));
}
