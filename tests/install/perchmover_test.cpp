/*
 * Tests the install offer window (Perchmover) on the InstallTest fixture: each test builds a
 * window for the running bundle and calls Check(), while a polling timer, set up beforehand by
 * answerWhenShown, presses one of its buttons once the window is visible. The tests then look at
 * what Check() returned, whether the offer showed at all, its captions and layout, its keyboard
 * handling, and the refusal it keeps in the app's preferences. The store case replaces xdg-open on
 * PATH with a shell script that notes its arguments and process id, so the hand-off can be
 * observed from outside.
 */
#include "installfixture.h"

#include "platform/cfboolean.h"
#include "platform/cfpreferences.h"
#include "platform/cfstring.h"

#include "framework/linkopener.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace install;

namespace {

// Presses a button of the window once it shows; records whether it showed.
struct Answer
{
    // Stays false when the window never becomes visible during Check(); several tests use this to
    // prove the offer was suppressed.
    bool shown = false;
    // A grab of the window taken just before the button is pressed, used by the screenshot test.
    QImage picture;
};

// button is a function rather than a pointer because the window's buttons are only looked up when
// the timer fires.
void answerWhenShown(Perchmover &window, std::function<QPushButton *(Perchmover &)> button,
                     Answer &answer)
{
    // Parented to the window so it is deleted with it; it only ticks while events are processed,
    // which happens inside the Check() call that follows.
    auto *timer = new QTimer(&window);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, &window, [&window, button, &answer, timer] {
        // Ticks before the window shows do nothing, so the press always lands on a visible window.
        if (!window.isVisible())
            return;
        // Stopped first so that the click, which may close the window, happens only once.
        timer->stop();
        answer.shown = true;
        answer.picture = window.grab().toImage();
        button(window)->click();
    });
    timer->start();
}

QPushButton *notNow(Perchmover &w)
{
    return w.CancelButton();
}
QPushButton *dontAsk(Perchmover &w)
{
    return w.AlternateActionButton();
}

} // namespace

class Offer : public InstallTest
{
};

TEST_F(Offer, RefusalKeyIsTheHexOfIdentifierAndShortVersion)
{
    struct Case
    {
        const char *identifier, *shortVersion, *key;
    };
    // Each character of identifier and short version becomes two hex digits, with nothing between
    // the two parts: "abc" and "1.0" give 61 62 63 then 31 2e 30.
    const Case cases[] = {
        {"abc", "1.0", "616263312e30"},
        {"abc",
         "1\t0",
         "6162633109"
         "30"},
        {"AB", "\xc3\xa9", "4142e9"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        Bundle b;
        b.identifier = QString::fromUtf8(c.identifier);
        b.shortVersion = QString::fromUtf8(c.shortVersion);
        // Replaces the running bundle, so the next newWindow() reads this case's identifier and
        // version.
        makeRunning(b);
        EXPECT_EQ(newWindow()->CreateVersionKey(), QString::fromLatin1(c.key));
    }
}

TEST_F(Offer, DontAskAgainIsRememberedForThisVersionOnly)
{
    {
        auto window = newWindow();
        Answer answer;
        // Don't Ask Again both dismisses the offer and stores the refusal, so Check() returns
        // false.
        answerWhenShown(*window, dontAsk, answer);
        EXPECT_FALSE(window->Check());
        EXPECT_TRUE(answer.shown);
    }
    // Read back from the file, as the next launch would.
    CFPreferences::resetForTesting();
    // A new window for the same running bundle derives the same key that the first one stored
    // under.
    const auto key = std::make_shared<CFString>(newWindow()->CreateVersionKey());
    CFTypeRef stored = CFPreferences::CopyAppValue(key);
    ASSERT_NE(stored, nullptr);
    EXPECT_TRUE(CFBoolean::Create(stored, false)->BooleanValue());
    {
        auto window = newWindow();
        Answer answer;
        answerWhenShown(*window, notNow, answer);
        EXPECT_FALSE(window->Check());
        // With the refusal stored, Check() returns without showing the window, so notNow is never
        // pressed.
        EXPECT_FALSE(answer.shown);
    }
    // Another short version of the same program asks again.
    Bundle next;
    // Only the short version changes; the key differs, so the stored refusal no longer matches.
    next.shortVersion = QStringLiteral("2.0.2");
    makeRunning(next);
    auto window = newWindow();
    Answer answer;
    answerWhenShown(*window, notNow, answer);
    EXPECT_FALSE(window->Check());
    EXPECT_TRUE(answer.shown);
}

TEST_F(Offer, AnyValueUnderTheKeySuppressesTheOfferAndNotNowStoresNothing)
{
    const auto key = std::make_shared<CFString>(newWindow()->CreateVersionKey());
    {
        auto window = newWindow();
        Answer answer;
        answerWhenShown(*window, notNow, answer);
        EXPECT_FALSE(window->Check());
        EXPECT_TRUE(answer.shown);
        // Not Now leaves the key unset, so the offer shows again on the next launch.
        EXPECT_EQ(CFPreferences::CopyAppValue(key), nullptr);
    }
    const CFBoolean no(false);
    const CFString text(QStringLiteral("whatever"));
    // A stored false and a stored string both suppress the offer: only the presence of a value
    // under the key counts, not its type or truth.
    for (CFTypeRef value : {no.Operator_Convert(), text.Operator_Convert()}) {
        CFPreferences::SetValue(key, value);
        auto window = newWindow();
        Answer answer;
        answerWhenShown(*window, notNow, answer);
        EXPECT_FALSE(window->Check());
        EXPECT_FALSE(answer.shown);
    }
}

TEST_F(Offer, TextsAndCaptionFollowTheState)
{
    struct Case
    {
        const char *installedVersion;
        bool receipt;
        const char *caption;
        const char *messagePart;
        const char *explanationPart;
    };
    const Case cases[] = {
        {nullptr,
         false,
         "&Install",
         "Would you like to Install \"Glarvin\"",
         "Installing \"Glarvin\" into"},
        {"1200",
         false,
         "&Update",
         "This version of \"Glarvin\" is newer",
         "move version 2.0.1 (1234) into the Applications folder, replacing version 1.9.0."},
        {"1300",
         false,
         "&Use Newer",
         "newer copy of \"Glarvin\"",
         "Version 1.9.0 is already installed in your applications folder. You can continue to use "
         "version 2.0.1 (1234)"},
        {"1234",
         false,
         "&Replace",
         "There's a copy of \"Glarvin\"",
         "if \"Glarvin\" is misbehaving"},
        {"1234",
         true,
         "Open App Store",
         "update your copy of \"Glarvin\".",
         "right of \"Glarvin\" in the list."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.caption);
        // Cleared on every iteration so that one case's installed copy does not carry over into
        // the next.
        QDir(apps()).removeRecursively();
        if (c.installedVersion) {
            Bundle b;
            // Against the running version 1234: none installed gives Install, 1200 gives Update,
            // 1300 gives Use Newer, 1234 gives Replace, and 1234 with a receipt gives Open App
            // Store.
            b.version = QString::fromLatin1(c.installedVersion);
            b.shortVersion = QStringLiteral("1.9.0");
            b.receipt = c.receipt;
            // The installed copy is always 1.9.0, which the update and newer texts quote next to
            // the running 2.0.1 (1234).
            makeBundle(apps() + QStringLiteral("/Glarvin.app"), b);
        }
        auto window = newWindow();
        Answer answer;
        answerWhenShown(*window, notNow, answer);
        window->Check();
        ASSERT_TRUE(answer.shown);
        EXPECT_EQ(window->ActionButton()->text(), QString::fromLatin1(c.caption));
        EXPECT_TRUE(window->Message()->text().contains(QString::fromLatin1(c.messagePart)))
            << window->Message()->text().toStdString();
        EXPECT_TRUE(window->Explanation()->text().contains(QString::fromLatin1(c.explanationPart)))
            << window->Explanation()->text().toStdString();
        // These three captions are the same in every state.
        EXPECT_EQ(window->AddToDockCheck()->text(),
                  QStringLiteral("&Add \"Glarvin\" icon to the Dock?"));
        EXPECT_EQ(window->CancelButton()->text(), QStringLiteral("&Not Now"));
        EXPECT_EQ(window->AlternateActionButton()->text(), QStringLiteral("&Don't Ask Again"));
    }
}

TEST_F(Offer, LayoutFitsTheTexts)
{
    auto window = newWindow();
    Answer answer;
    answerWhenShown(*window, notNow, answer);
    window->Check();
    ASSERT_TRUE(answer.shown);
    const QRect message = window->Message()->geometry();
    const QRect explanation = window->Explanation()->geometry();
    const QRect check = window->AddToDockCheck()->geometry();
    const QRect action = window->ActionButton()->geometry();
    const QRect cancel = window->CancelButton()->geometry();
    const QRect alternate = window->AlternateActionButton()->geometry();
    const QFontMetrics small(window->Explanation()->font());
    // The explanation wraps to several lines at 384 points, and every line is given room.
    EXPECT_GE(explanation.height(), 3 * small.height());
    // The explanation's height must cover its text word-wrapped at the 384-wide column.
    EXPECT_GE(
        explanation.height(),
        small.boundingRect(QRect(0, 0, 384, 10000), Qt::TextWordWrap, window->Explanation()->text())
            .height());
    // Vertical gaps are fixed: 14 under the message, 25 under the explanation, 14 above the button
    // row, and 20 below it.
    EXPECT_EQ(explanation.top(), message.top() + message.height() + 14);
    EXPECT_EQ(check.top(), explanation.top() + explanation.height() + 25);
    for (const QRect &b : {action, cancel, alternate})
        EXPECT_EQ(b.top(), check.top() + check.height() + 14);
    // The window is 500 wide; the action button ends 20 from the right edge, Not Now ends 14 left
    // of it, and Don't Ask Again sits somewhere further left.
    EXPECT_EQ(action.left() + action.width(), 500 - 20);
    EXPECT_EQ(cancel.left() + cancel.width(), action.left() - 14);
    EXPECT_LE(alternate.left() + alternate.width(), cancel.left());
    EXPECT_EQ(window->height(), cancel.top() + cancel.height() + 20);
    EXPECT_EQ(window->width(), 500);
    // Every caption fits its button.
    for (QPushButton *b :
         {window->ActionButton(), window->CancelButton(), window->AlternateActionButton()})
        EXPECT_GE(b->width(), QFontMetrics(b->font()).horizontalAdvance(b->text()) + 30);
}

TEST_F(Offer, ControlDPushesDontAskAgainAndThePressShowsTheCredit)
{
    struct Case
    {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool pushes;
    };
    // Shift does not stop Ctrl+D; without Control, or with another letter, the shortcut does
    // nothing.
    const Case cases[] = {{Qt::Key_D, Qt::ControlModifier, true},
                          {Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier, true},
                          {Qt::Key_D, Qt::NoModifier, false},
                          {Qt::Key_E, Qt::ControlModifier, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " " << int(c.modifiers));
        auto window = newWindow();
        // Counts clicks only, so the shortcut is checked without the window ever being shown.
        QSignalSpy clicked(window->AlternateActionButton(), &QPushButton::clicked);
        QTest::keyClick(window.get(), c.key, c.modifiers);
        EXPECT_EQ(clicked.count(), c.pushes ? 1 : 0);
    }
    auto window = newWindow();
    // The info panel starts hidden and a click on the app icon reveals it.
    EXPECT_FALSE(window->PerchmoverInfo()->isVisibleTo(window.get()));
    QTest::mouseClick(window->AppIcon(), Qt::LeftButton);
    EXPECT_TRUE(window->PerchmoverInfo()->isVisibleTo(window.get()));
}

TEST_F(Offer, TabGoesNotNowInstallTheDockBoxDontAskAgain)
{
    auto window = newWindow();
    QStringList visited;
    auto *timer = new QTimer(window.get());
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, window.get(), [&] {
        if (!window->isVisible())
            return;
        timer->stop();
        // Keyboard focus follows only in the active window, so the window is activated before
        // focus is set and moved.
        QApplication::setActiveWindow(window.get());
        window->CancelButton()->setFocus(Qt::TabFocusReason);
        // Records the focused control before each of five Tab presses; the fifth entry, back at
        // Not Now, shows that the order wraps around.
        for (int i = 0; i < 5; ++i) {
            QWidget *focused = QApplication::focusWidget();
            if (!focused) {
                ADD_FAILURE() << "nothing has the focus";
                break;
            }
            const auto *button = qobject_cast<QAbstractButton *>(focused);
            visited << (button ? button->text() : QStringLiteral("?"));
            QTest::keyClick(focused, Qt::Key_Tab);
        }
        // Ends Check() once the order has been recorded.
        window->CancelButton()->click();
    });
    timer->start();
    window->Check();
    EXPECT_EQ(visited,
              (QStringList{QStringLiteral("&Not Now"),
                           QStringLiteral("&Install"),
                           QStringLiteral("&Add \"Glarvin\" icon to the Dock?"),
                           QStringLiteral("&Don't Ask Again"),
                           QStringLiteral("&Not Now")}));
}

// The store copy's Open App Store hands the program's page in the software centre to xdg-open
// through the program's link opener, with the identifier's case kept. The window stays live while
// xdg-open runs and closes once it has ended, a failure said first with xdg-open's words (the
// program quits after the window); an xdg-open that stays is left running when the window closes.
TEST_F(Offer, OpenAppStoreHandsTheStorePageToXdgOpenAndWaitsLive)
{
    Bundle store;
    store.receipt = true;
    makeBundle(apps() + QStringLiteral("/Glarvin.app"), store);
    const QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    const testenv::ScopedVariable path("PATH",
                                       QFile::encodeName(bin.path()) + ':' + qgetenv("PATH"));
    const QString opened = sandbox().path() + QStringLiteral("/opened.txt");
    const QString pid = sandbox().path() + QStringLiteral("/pid");
    const QString release = sandbox().path() + QStringLiteral("/release");
    const QString stayed = sandbox().path() + QStringLiteral("/stayed");
    ASSERT_EQ(::mkfifo(QFile::encodeName(release).constData(), 0600), 0);
    // Whether the stand-in that noted its process id is there and has not ended.
    const auto standInRuns = [&pid] {
        QFile note(pid);
        if (!note.open(QIODevice::ReadOnly))
            return false;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(note.readAll().trimmed().toInt()));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray fields = stat.readAll();
        // The state field follows the last ')', which closes the command name (a name that itself
        // contains ')' still parses); Z means the process has ended but not been reaped.
        return fields.mid(fields.lastIndexOf(')') + 2, 1) != "Z";
    };
    // Lets a waiting stand-in go; false while none has the pipe open for reading.
    const auto released = [&release] {
        const int fd = ::open(QFile::encodeName(release).constData(), O_WRONLY | O_NONBLOCK);
        if (fd < 0)
            return false;
        const bool written = ::write(fd, "go\n", 3) == 3;
        ::close(fd);
        return written;
    };
    const QString failed = QStringLiteral("gio: appstream://com.quorvenix.Glarvin: The specified "
                                          "location is not supported");
    struct Case
    {
        const char *what;
        QByteArray script; // after the stand-in has noted its arguments and its process id
        bool stays;
        QString explanation; // of the message; none when nothing is said
    };
    const Case cases[] = {
        {"xdg-open stays while the software centre runs",
         "read line < '" + QFile::encodeName(release) + "'\necho stayed > '" +
             QFile::encodeName(stayed) + "'\n",
         true,
         QString()},
        {"xdg-open warns and succeeds",
         "echo 'xdg-open: warning: the desktop session is not known' >&2\nexit 0\n",
         false,
         QString()},
        {"xdg-open fails saying why",
         "echo '" + failed.toUtf8() + "' >&2\nexit 4\n",
         false,
         QStringLiteral("The store page appstream://com.quorvenix.Glarvin could not be opened. The "
                        "desktop did not open it in a software centre: xdg-open ended with status "
                        "4 and said “") +
             failed +
             QStringLiteral("”. You can open the store page in a software centre yourself.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QFile opener(bin.path() + QStringLiteral("/xdg-open"));
        opener.remove();
        ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
        opener.write("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + QFile::encodeName(opened) +
                     "'\necho $$ > '" + QFile::encodeName(pid) + "'\n" + c.script);
        opener.close();
        // Owner read and execute only, so the program can run it as a script.
        opener.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        // Leftovers of the previous case would otherwise satisfy this case's checks.
        for (const QString &file : {opened, pid, stayed})
            QFile::remove(file);
        dialogs->clear();

        auto window = newWindow();
        Answer answer;
        answerWhenShown(
            *window, [](Perchmover &w) { return w.ActionButton(); }, answer);
        // Runs only while the window's thread takes events.
        bool liveWhileOpening = false;
        QTimer watch;
        watch.setInterval(10);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            liveWhileOpening = liveWhileOpening || (window->isVisible() && standInRuns());
        });
        watch.start();
        EXPECT_TRUE(window->Check());
        watch.stop();
        ASSERT_TRUE(answer.shown);
        // Check() returns only after xdg-open has ended or the window has otherwise closed.
        EXPECT_FALSE(window->isVisible());
        // The failure is said before the window closes, which the program's quit follows.
        ASSERT_EQ(dialogs->shown().size(), c.explanation.isEmpty() ? 0 : 1)
            << dialogs->shown().value(0).explanation.toStdString();
        if (!c.explanation.isEmpty()) {
            const MessageDialog &said = dialogs->shown().front();
            EXPECT_EQ(said.message, QStringLiteral("Unable to open the App Store."));
            EXPECT_EQ(said.explanation, c.explanation);
        }
        if (c.stays) {
            EXPECT_TRUE(liveWhileOpening) << "the window took no events while xdg-open ran";
            // Still waiting after the window has closed: nothing ended it.
            EXPECT_TRUE(QTest::qWaitFor(released, 20000)) << "xdg-open did not stay";
        }
        window.reset();
        // xdg-open may still be running (the staying case), so the note of its arguments is read
        // only once no link opening is in progress.
        ASSERT_TRUE(QTest::qWaitFor([] { return framework::linksOpening() == 0; }, 60000));
        QFile handed(opened);
        ASSERT_TRUE(handed.open(QIODevice::ReadOnly));
        // One argument only, with the identifier's case as the bundle writes it.
        EXPECT_EQ(handed.readAll(), QByteArray("appstream://com.quorvenix.Glarvin\n"));
        EXPECT_EQ(QFile::exists(stayed), c.stays);
        EXPECT_EQ(dialogs->shown().size(), c.explanation.isEmpty() ? 0 : 1);
    }
}

TEST_F(Offer, ScreenshotsOfTheOffer)
{
    // For looking at: the install offer and the update offer as the user sees them.
    const QString artefacts = testenv::artefactFolder(QStringLiteral("install"));
    // The fake bundle has no icon of its own; the real one is copied in so the screenshots show
    // it.
    QFile::copy(testenv::bundleDir() + QStringLiteral("/Contents/Resources/Glarvin.png"),
                running + QStringLiteral("/Contents/Resources/Glarvin.png"));
    for (const char *name : {"install", "update"}) {
        // The second pass adds an older installed copy, 1.9.0 (1200), so the update offer shows.
        if (QByteArray(name) == "update") {
            Bundle b;
            b.version = QStringLiteral("1200");
            b.shortVersion = QStringLiteral("1.9.0");
            makeBundle(apps() + QStringLiteral("/Glarvin.app"), b);
        }
        auto window = newWindow();
        Answer answer;
        answerWhenShown(*window, notNow, answer);
        window->Check();
        ASSERT_TRUE(answer.shown);
        // The grab is in device pixels, so it matches the window's height times the pixel ratio.
        EXPECT_EQ(answer.picture.height(), window->height() * answer.picture.devicePixelRatio());
        EXPECT_TRUE(answer.picture.save(
            artefacts + QStringLiteral("/perchmover-%1.png").arg(QLatin1String(name))));
    }
}
