// Every way out of the program to a web page or a folder, on a desktop where nothing opens links:
// the message names the link and says why.
#include "support/applicationtest.h"

#include "app/application.h"
#include "app/appkit2011.h"
#include "app/menuitem.h"
#include "app/startup.h"
#include "reporter/reporterservices.h"
#include "welcome/weblinks.h"
#include "welcome/welcomecontrols.h"
#include "welcome/welcomeservices.h"
#include "welcome/welcomewindow.h"

#include "framework/exceptions.h"
#include "framework/guard.h"
#include "framework/linkopener.h"
#include "platform/cfboolean.h"
#include "platform/cfpreferences.h"
#include "platform/cfstring.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QMenu>
#include <QTest>

#include <functional>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

// What the program says after "could not be opened.", for a page or a folder, by what became of
// the opener.
struct Opener
{
    const char *what;
    const char *script; // the stand-in xdg-open; none for no xdg-open at all
    QString pageReason;
    QString folderReason;
};

void PrintTo(const Opener &opener, std::ostream *os)
{
    *os << opener.what;
}

// The program's own desktop opener, with nothing on the PATH but the stand-in xdg-open of the
// parameter, and no session bus for a file manager to answer on.
class ProgramLinks : public testenv::ApplicationTest, public testing::WithParamInterface<Opener>
{
protected:
    void SetUp() override
    {
        ApplicationTest::SetUp();
        ASSERT_TRUE(m_emptyBin.isValid());
        m_savedQuitOnLastWindow = QGuiApplication::quitOnLastWindowClosed();
        framework::setLinkOpener(nullptr);
        // Escaped exceptions go to the application, as in the program, not to the fixture's log.
        shell::registerApplication(&shell::application());
        reporter::install();
        welcome::install();
        // Port 9 (discard) has no listener on the loopback interface: the social box fails at
        // once instead of reaching out.
        auto addresses = std::make_shared<welcome::WebAddresses>(welcome::webAddresses());
        addresses->socialServer = QStringLiteral("http://127.0.0.1:9");
        m_savedAddresses = welcome::setWebAddresses(addresses);
        _ApplicationAddMenuHandlers();
        MenuItem::setChooser(
            [](MenuItem &item) { shell::application().dispatchMenuChoice(item.Name()); });
        dialogs->setResponder([](const MessageDialog &) { return DialogButton::Action; });
    }

    void TearDown() override
    {
        if (WelcomeWindow *open = WelcomeWindow::openWindow())
            open->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        MenuItem::setChooser({});
        welcome::setWebAddresses(m_savedAddresses);
        QGuiApplication::setQuitOnLastWindowClosed(m_savedQuitOnLastWindow);
        ApplicationTest::TearDown();
    }

    void chooseMenuItem(const char *name)
    {
        const std::shared_ptr<MenuItem> item =
            shell::application().MenuBar()->FindItem(QString::fromLatin1(name));
        ASSERT_TRUE(item) << name;
        item->action()->trigger();
    }

    // Puts a stand-in xdg-open on the PATH that first notes its arguments in opened(), then runs
    // `script`; none removes it.
    void placeOpener(const char *script)
    {
        QFile opener(m_emptyBin.path() + QStringLiteral("/xdg-open"));
        opener.remove();
        QFile::remove(opened());
        if (!script)
            return;
        ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
        opener.write("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + QFile::encodeName(opened()) + "'\n" +
                     script);
        opener.close();
        opener.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    }
    QString opened() { return home().path() + QStringLiteral("/opened.txt"); }
    QStringList handedOver()
    {
        QFile file(opened());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QTemporaryDir m_emptyBin;
    const testenv::ScopedVariable m_path{"PATH", QFile::encodeName(m_emptyBin.path())};
    const testenv::ScopedVariable m_browser{"BROWSER", QByteArray()};
    const testenv::ScopedVariable m_defaultBrowser{"DEFAULT_BROWSER", QByteArray()};
    const testenv::ScopedVariable m_bus{"DBUS_SESSION_BUS_ADDRESS",
                                        "unix:path=/nonexistent/glarvin-test-bus"};

private:
    bool m_savedQuitOnLastWindow = true;
    std::shared_ptr<welcome::WebAddresses> m_savedAddresses;
};

} // namespace

// Every way out to a page or a folder hands the link to xdg-open; when xdg-open is missing, or ends
// with a failure (it stays silent otherwise), the message names the link and says why.
TEST_P(ProgramLinks, EachLinkIsHandedOverOrSaysWhichAndWhy)
{
    const Opener &opener = GetParam();
    placeOpener(opener.script);
    // This start follows a run that crashed and left its report: the start offers to send it.
    const auto flag = std::make_shared<CFString>(QStringLiteral("crashDector"));
    CFPreferences::SetValue(flag, CFBoolean(true).Operator_Convert());
    ASSERT_TRUE(CFPreferences::Synchronize());
    const QString reports =
        home().stateHome() + QStringLiteral("/com.quorvenix.Glarvin/DiagnosticReports");
    ASSERT_TRUE(QDir().mkpath(reports));
    QFile report(reports + QStringLiteral("/Glarvin_2026-07-08.crash"));
    ASSERT_TRUE(report.open(QIODevice::WriteOnly));
    report.write("Report Version: 1\nSignal: SIGSEGV\n");
    report.close();

    const QString form = QStringLiteral("https://www.quorvenix.com/contact/reportForm.php");
    const QString tracking = QStringLiteral("?utm_medium=program&utm_source=glarvin&appBuild=100");
    const QString helpPage = QFileInfo(testenv::bundleDir() +
                                       QStringLiteral("/Contents/Resources/GlarvinHelp/index.html"))
                                 .canonicalFilePath();
    struct Case
    {
        const char *route;
        std::function<void()> choose;
        QString message;
        QString address;      // as the message shows it
        bool folder;          // a folder, by its path
        QString detailsStart; // the whole address of a long one, in the details and handed over
    };
    // The start comes first: it completes the menu bar with E-mail Support and the site's item.
    const Case cases[] = {
        {"the crash offer's Send Report",
         [] { shell::application().handleOpen(); },
         QStringLiteral("Unable to open the crash report form."),
         form,
         false,
         form + QStringLiteral("?type=Crash%20Report&id=")},
        {"Help > Glarvin Web Page",
         [this] { chooseMenuItem("HelpGlarvinWebPage"); },
         QStringLiteral("Unable to open the Glarvin Web Page."),
         QStringLiteral("https://www.quorvenix.com/glarvin/") + tracking,
         false,
         QString()},
        {"Help > Glarvin Help",
         [this] { chooseMenuItem("HelpApplicationHelp"); },
         QStringLiteral("Unable to open the help."),
         QStringLiteral("file://") + helpPage,
         false,
         QString()},
        {"Help > Glarvin Support Page...",
         [this] { chooseMenuItem("HelpGlarvinSupportPage"); },
         QStringLiteral("Unable to open the Glarvin Support Page."),
         QStringLiteral("https://www.quorvenix.com/support/glarvin.php") + tracking,
         false,
         QString()},
        {"Help > E-mail Support...",
         [this] { chooseMenuItem("HelpSendFeedback"); },
         QStringLiteral("Unable to open the support form."),
         form,
         false,
         form + QStringLiteral("?type=Feedback&id=")},
        {"Help > Visit www.quorvenix.com",
         [this] { chooseMenuItem("OtherProducts"); },
         QStringLiteral("Unable to open www.quorvenix.com."),
         QStringLiteral("https://www.quorvenix.com"),
         false,
         QString()},
        {"File > Show Backup Folder",
         [this] { chooseMenuItem("FileShowBackupFolder"); },
         QStringLiteral("Unable to open the backup folder."),
         home().dataHome() + QStringLiteral("/Backups"),
         true,
         QString()},
        {"the welcome window's Visit www.quorvenix.com",
         [] {
             auto *list = WelcomeWindow::instance().ModeSwitcher();
             // Create a new HDR, Getting Started Tutorial, How to take HDR Photos, Visit...
             QTest::mouseClick(
                 list, Qt::LeftButton, {}, WelcomeWindow::rowRect(3, list->width()).center());
         },
         QStringLiteral("Unable to open www.quorvenix.com."),
         QStringLiteral("https://www.quorvenix.com"),
         false,
         QString()},
        {"the welcome window's Tweet",
         [] {
             QTest::mouseClick(
                 WelcomeWindow::instance().TwitterButton(), Qt::LeftButton, {}, QPoint(20, 11));
         },
         QStringLiteral("Unable to open the prefilled tweet."),
         QStringLiteral("https://twitter.com/?status=Just%20found%20%23Glarvin%2C%20it%20makes%20"
                        "HDR%20simple%2C%20even%20from%20a%20single%20photo!%20It's%20FREE!%20"
                        "https%3A%2F%2Fwww.quorvenix.com%2Fglarvin%2F%20@quorvenix"),
         false,
         QString()},
        {"the welcome window's Write a Review > Facebook",
         [] {
             WelcomeWindow::setMenuChooser([](QMenu &, const QPoint &) { return 2; });
             QTest::mouseClick(WelcomeWindow::instance().reviewMenu(), Qt::LeftButton);
             WelcomeWindow::setMenuChooser(nullptr);
         },
         QStringLiteral("Unable to open the review page on Facebook."),
         QStringLiteral("https://www.facebook.com/Glarvin"),
         false,
         QString()},
        {"the error report's Send Report",
         [] { guarded([] { throw OutOfBoundsException(QStringLiteral("Photo 4 of 3")); }); },
         QStringLiteral("Unable to open the error report form."),
         form,
         false,
         form + QStringLiteral("?type=Error%20Report&id=")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.route);
        dialogs->clear();
        QFile::remove(opened());
        c.choose();
        // A failing xdg-open is heard of when it ends, while the event loop runs.
        ASSERT_TRUE(QTest::qWaitFor([] { return framework::linksOpening() == 0; }, 60000));
        const QStringList handed = handedOver();
        if (opener.script) {
            ASSERT_EQ(handed.size(), 1) << handed.join(QLatin1Char(' ')).toStdString();
            if (c.detailsStart.isEmpty())
                EXPECT_EQ(handed.first(),
                          c.folder ? QStringLiteral("file://") + c.address : c.address);
            else
                EXPECT_TRUE(handed.first().startsWith(c.detailsStart))
                    << handed.first().left(200).toStdString();
        } else {
            EXPECT_TRUE(handed.isEmpty());
        }
        const QString reason = c.folder ? opener.folderReason : opener.pageReason;
        if (reason.isEmpty()) {
            // The reporters' own dialogs come before their links; nothing comes after.
            for (const MessageDialog &said : dialogs->shown())
                EXPECT_FALSE(said.message.startsWith(QLatin1String("Unable to open")))
                    << said.explanation.toStdString();
            continue;
        }
        if (dialogs->shown().isEmpty()) {
            ADD_FAILURE() << "nothing was said";
            continue;
        }
        const MessageDialog &said = dialogs->shown().last();
        const QString thing = c.folder ? QStringLiteral("folder") : QStringLiteral("page");
        EXPECT_EQ(said.message, c.message);
        EXPECT_EQ(said.explanation,
                  QStringLiteral("The ") + thing + QLatin1Char(' ') + c.address +
                      QStringLiteral(" could not be opened. ") + reason +
                      QStringLiteral(" You can open the ") + thing +
                      (c.folder ? QStringLiteral(" in a file manager yourself.")
                                : QStringLiteral(" in a web browser yourself.")));
        EXPECT_TRUE(said.details.startsWith(c.detailsStart))
            << said.details.left(200).toStdString();
        EXPECT_EQ(said.details.isEmpty(), c.detailsStart.isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Openers, ProgramLinks,
    testing::Values(
        Opener{"NoXdgOpen",
               nullptr,
               QStringLiteral("No web browser is set up to open it: the program that opens links "
                              "and files (xdg-open) is not installed."),
               QStringLiteral("No file manager is set up to open it: the program that opens links "
                              "and files (xdg-open) is not installed.")},
        // As Debian's xdg-open ends when no browser is to be found.
        Opener{"XdgOpenFindsNoBrowser",
               "exit 3\n",
               QStringLiteral("The desktop did not open it in a web browser: xdg-open ended with "
                              "status 3."),
               QStringLiteral("The desktop did not open it in a file manager: xdg-open ended with "
                              "status 3.")},
        // As when the program it started failed: what it said comes with it.
        Opener{"XdgOpenFailsSayingWhy",
               "echo 'gio: Operation not supported' >&2\nexit 4\n",
               QStringLiteral("The desktop did not open it in a web browser: xdg-open ended with "
                              "status 4 and said “gio: Operation not supported”."),
               QStringLiteral("The desktop did not open it in a file manager: xdg-open ended with "
                              "status 4 and said “gio: Operation not supported”.")},
        // As Debian's xdg-open when nothing opens the link: a line for each program it looked
        // for and did not find, and the one that says what to do at the end.
        Opener{"XdgOpenFindsNoProgramAndSaysSoLast",
               "i=0\nwhile [ $i -lt 20 ]; do\n"
               "    echo \"/usr/bin/xdg-open: 882: www-browser$i: not found\" >&2\n"
               "    i=$((i + 1))\ndone\n"
               "echo 'xdg-open: no method available for opening the link; set one up in the "
               "desktop settings' >&2\nexit 3\n",
               QStringLiteral("The desktop did not open it in a web browser: xdg-open ended with "
                              "status 3 and said “xdg-open: no method available for opening the "
                              "link; set one up in the desktop settings”."),
               QStringLiteral("The desktop did not open it in a file manager: xdg-open ended with "
                              "status 3 and said “xdg-open: no method available for opening the "
                              "link; set one up in the desktop settings”.")},
        Opener{"XdgOpenOpensIt", "exit 0\n", QString(), QString()}),
    [](const testing::TestParamInfo<Opener> &opener) { return std::string(opener.param.what); });
