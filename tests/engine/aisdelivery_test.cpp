/*
 * Checks how AISDelivery unpacks the bundled aispackage.zip into the data folder, using the
 * ToolPlacesTest fixture from aisfixtures, scripted dialog answers and a recorder for opened
 * links. Each test builds an archive in the resources folder, calls Check, Deliver or Uninstall,
 * then inspects the unpacked tool's output, the dialogs shown, the links opened and any AIS.*
 * folders left beside AIS. Some tests put an unzip script first on PATH to record unzip's
 * arguments, fail, crash or hang. The last tests run a delivery on a worker thread while the GUI
 * thread pumps events, so dialogs can reach the GUI thread and a second delivery can run
 * meanwhile.
 */
#include "engine/aisdelivery.h"

#include "aisfixtures.h"
#include "framework/dialogs.h"
#include "framework/folderitem.h"
#include "framework/linkopener.h"
#include "support/testenv.h"

#include <gmock/gmock.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <chrono>
#include <future>
#include <signal.h>
#include <thread>

using namespace aisfixtures;

namespace {

const QString kHomePage = QStringLiteral("https://www.example.com/maker");

// The script prints its version, so run(tool(), {}).output tells which archive was unpacked, e.g.
// "fake tool v2\n" after the version 2 archive.
QByteArray toolVersion(int version)
{
    return "#!/bin/sh\necho \"fake tool v" + QByteArray::number(version) + "\"\n";
}

// An ASSERT in a void helper returns only from this helper, not from the calling test, so a failed
// open is reported but the test carries on.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// Every test gets its own temporary home with empty data and resources folders from
// ToolPlacesTest, and a link recorder, so nothing on disk carries over between tests.
class AISDeliveryTest : public ToolPlacesTest
{
protected:
    void SetUp() override
    {
        ToolPlacesTest::SetUp();
        // Links the delivery asks to open go to m_links, whose opened() the dialog tests compare
        // with the expected home page.
        m_links = std::make_shared<LinkRecorder>();
        m_opener = std::make_unique<ScopedLinkOpener>(m_links);
    }

    // A new AISDelivery per call, over the same places, so what one Check leaves on disk is all
    // the next one sees.
    AISDelivery delivery() const { return AISDelivery(places()); }

public:
    // The library holds 4096 copies of 'a' plus the version, e.g. 'b' for version 1, so a test can
    // tell which archive's library was unpacked, not just which tool.
    void makeArchiveWithLibrary(int version)
    {
        makeArchive(m_resources + QStringLiteral("/aispackage.zip"),
                    {{QStringLiteral("align_image_stack"), toolVersion(version)},
                     {QStringLiteral("lib/libfake.so.1"), QByteArray(4096, char('a' + version))}},
                    {QStringLiteral("align_image_stack")});
    }

public:
    QString tool() const { return toolPath(); }
    // The filter "AIS.*" matches partial folders such as AIS.partial-abc123 but not AIS itself,
    // and Hidden also catches names that start with a dot.
    QStringList leftovers() const
    {
        return QDir(m_data).entryList({QStringLiteral("AIS.*")},
                                      QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    std::shared_ptr<LinkRecorder> m_links;
    std::unique_ptr<ScopedLinkOpener> m_opener;
};

TEST_F(AISDeliveryTest, DeliversIntoAPathWithBlankQuoteAndDollarRunningUnzipWithoutAShell)
{
    makeArchiveWithLibrary(1);
    // An unzip in front of the real one that notes its arguments and whether its input is closed
    // (read gives 1 at end of input, more than 128 when it timed out on an open one).
    QTemporaryDir bin;
    const QString calls = bin.path() + QStringLiteral("/calls.txt");
    // The script writes each argument on its own line, then the status of a two-second read, then
    // runs the real /usr/bin/unzip with the same arguments.
    writeFile(bin.path() + QStringLiteral("/unzip"),
              "#!/bin/bash\n"
              "printf '%s\\n' \"$@\" >> '" +
                  calls.toUtf8() +
                  "'\n"
                  "read -r -t 2 line; echo \"stdin $?\" >> '" +
                  calls.toUtf8() +
                  "'\n"
                  "exec /usr/bin/unzip \"$@\"\n");
    QFile::setPermissions(bin.path() + QStringLiteral("/unzip"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Puts the script's folder first on PATH, so a delivery that looks unzip up by name runs the
    // script.
    const testenv::ScopedVariable path("PATH",
                                       QFile::encodeName(bin.path()) + ':' + qgetenv("PATH"));

    AISDelivery ais = delivery();
    const bool delivered = ais.Check();
    // The folder's modification time after the first Check, to show later that the second Check
    // did not unpack again.
    const QString first =
        QFileInfo(m_data + QStringLiteral("/AIS")).lastModified().toString(Qt::ISODateWithMs);
    const bool again = ais.Check();

    EXPECT_TRUE(delivered);
    EXPECT_TRUE(again);
    EXPECT_EQ(ais.Path(), tool());
    EXPECT_EQ(run(tool(), {}).output, "fake tool v1\n");
    EXPECT_TRUE(m_dialogs->shown().isEmpty());
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(QLatin1Char(' ')).toStdString();

    // One unzip, for the first Check only, with four arguments and a closed input.
    const QStringList lines =
        QString::fromUtf8(readFile(calls)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Four argument lines and one "stdin" line; a second unzip run would have added five more.
    ASSERT_EQ(lines.size(), 5) << lines.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("-q"));
    EXPECT_EQ(lines[1], m_resources + QStringLiteral("/aispackage.zip"));
    EXPECT_EQ(lines[2], QStringLiteral("-d"));
    // The target folder is a partial-named sibling of AIS inside the data folder, whose name holds
    // a blank, a quote and $HOME; passing that through intact shows no shell took part.
    EXPECT_TRUE(lines[3].startsWith(m_data + QStringLiteral("/AIS.partial-")))
        << lines[3].toStdString();
    // Status 1 means read met end of input at once; an open input would have timed out with a
    // status over 128.
    EXPECT_EQ(lines[4], QStringLiteral("stdin 1"));
    EXPECT_EQ(QFileInfo(m_data + QStringLiteral("/AIS")).lastModified().toString(Qt::ISODateWithMs),
              first);
}

TEST_F(AISDeliveryTest, MissingArchiveShowsItsDialogVerbatimAndOffersTheHomePage)
{
    struct Case
    {
        DialogButton answer;
        QList<QUrl> opened;
    };
    // Action is expected to open the home page and Cancel to open nothing; Check fails in both
    // cases because the archive was never made.
    const Case cases[] = {{DialogButton::Action, {QUrl(kHomePage)}}, {DialogButton::Cancel, {}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.answer));
        m_dialogs->clear();
        m_links->clear();
        m_dialogs->answer(c.answer);

        EXPECT_FALSE(delivery().Check());

        ASSERT_EQ(m_dialogs->shown().size(), 1);
        const MessageDialog &dialog = m_dialogs->shown().first();
        EXPECT_EQ(dialog.message,
                  QStringLiteral("Glarvin is missing \"aispackage.zip\" from it's resources "
                                 "folder.Please download a fresh copy of this application from the "
                                 "Quorvenix website."));
        EXPECT_EQ(dialog.explanation,
                  QStringLiteral("Glarvin is unable to find the image alignment module on your "
                                 "computer, and as this package is missing, Glarvin is unable to "
                                 "provide electronic delivery of this package. You can continue to "
                                 "use Glarvin, however it's unable to use this particular image "
                                 "alignment module."));
        EXPECT_EQ(dialog.actionCaption, QStringLiteral("Visit Quorvenix"));
        EXPECT_TRUE(dialog.cancelVisible);
        EXPECT_EQ(dialog.cancelCaption, QStringLiteral("Cancel"));
        EXPECT_EQ(m_links->opened(), c.opened);
        EXPECT_FALSE(QFileInfo::exists(m_data + QStringLiteral("/AIS")));
    }
}

// Whatever stops a delivery, its dialog quotes the cause (unzip's own words when unzip failed) and
// nothing is put in place.
TEST_F(AISDeliveryTest, AFailedDeliveryQuotesItsCause)
{
    // Bytes no compressor shrinks, so the archive holds them as they are and a damage to the
    // archive is a damage to them.
    QByteArray library(20000, Qt::Uninitialized);
    // A fixed seed, so every run builds the same library bytes and the damaged archive fails the
    // same way.
    QRandomGenerator noise(47);
    for (char &byte : library)
        byte = char(noise.bounded(256));
    struct Case
    {
        const char *what;
        std::function<void(const QString &)> make;
        qint64 fileSizeLimit; // bytes any one file may grow to during the delivery; 0: no limit
        QString quoteStart;
        QString quoteHolds;   // empty: the quote is quoteStart exactly
        QByteArray unzipBody; // a stand-in for unzip runs this; empty: the real unzip
    };
    // Used by the unzip-crash cases, where the archive itself is sound and only the unzip script
    // fails.
    const auto validArchive = [](const QString &zip) {
        makeArchive(zip,
                    {{QStringLiteral("align_image_stack"), toolVersion(1)}},
                    {QStringLiteral("align_image_stack")});
    };
    const Case cases[] = {
        {"tool in a subfolder",
         [](const QString &zip) {
             makeArchive(zip,
                         {{QStringLiteral("sub/align_image_stack"), toolVersion(1)}},
                         {QStringLiteral("sub/align_image_stack")});
         },
         0,
         QStringLiteral("the archive has no “align_image_stack” at its top level"),
         QString(),
         {}},
        {"tool not executable",
         [](const QString &zip) {
             makeArchive(zip, {{QStringLiteral("align_image_stack"), toolVersion(1)}}, {});
         },
         0,
         QStringLiteral("“align_image_stack” in the archive is not executable"),
         QString(),
         {}},
        {"no zip archive at all",
         [](const QString &zip) { writeFile(zip, "this is no archive\n"); },
         0,
         QStringLiteral("unzip ended with status 9: "),
         QStringLiteral("End-of-central-directory signature not found"),
         {}},
        {"a damaged archive: some bytes of the library overwritten",
         [&library](const QString &zip) {
             makeArchive(zip,
                         {{QStringLiteral("align_image_stack"), toolVersion(1)},
                          {QStringLiteral("lib/libfake.so.1"), library}},
                         {QStringLiteral("align_image_stack")});
             QFile archive(zip);
             ASSERT_TRUE(archive.open(QIODevice::ReadWrite));
             // The 20000 random bytes take up most of the archive, so its midpoint lies inside the
             // library's stored data, and the 16 overwritten bytes break that member, which the
             // quote is expected to name.
             ASSERT_TRUE(archive.seek(archive.size() / 2));
             archive.write(QByteArray(16, 'x'));
         },
         0,
         QStringLiteral("unzip ended with status 2: "),
         QStringLiteral("lib/libfake.so.1"),
         {}},
        {"a disk too short for the delivery stamp",
         [](const QString &zip) {
             makeArchive(zip,
                         {{QStringLiteral("align_image_stack"), toolVersion(1)}},
                         {QStringLiteral("align_image_stack")});
         },
         100, // the tool fits, the stamp of its size and checksums does not
         QStringLiteral("the delivery stamp cannot be written: "),
         QStringLiteral("File too large"),
         {}},
        // A crash names its signal as the install helper's messages do, with what unzip said.
        {"unzip crashing after its first file",
         validArchive,
         0,
         QStringLiteral("unzip was ended by signal 11 (Segmentation fault): inflating: "
                        "align_image_stack"),
         QString(),
         "echo 'inflating: align_image_stack'\nkill -SEGV $$\n"},
        {"unzip killed without a word",
         validArchive,
         0,
         QStringLiteral("unzip was ended by signal 9 (Killed)"),
         QString(),
         "kill -KILL $$\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        m_dialogs->clear();
        c.make(m_resources + QStringLiteral("/aispackage.zip"));

        {
            QTemporaryDir bin;
            std::unique_ptr<testenv::ScopedVariable> path;
            if (!c.unzipBody.isEmpty())
                path = unzipStandIn(bin.path(), c.unzipBody);
            std::unique_ptr<testenv::FileSizeLimit> limit;
            if (c.fileSizeLimit > 0) {
                limit = std::make_unique<testenv::FileSizeLimit>(c.fileSizeLimit);
                // If the limit cannot be set in this environment the case stops here instead of
                // failing later for the wrong reason.
                ASSERT_TRUE(limit->applied());
            }
            EXPECT_FALSE(delivery().Check());
        }

        ASSERT_EQ(m_dialogs->shown().size(), 1);
        const MessageDialog &dialog = m_dialogs->shown().first();
        const QString prefix = QStringLiteral("Glarvin is unable to deliver the image alignment "
                                              "module. Error: \"");
        ASSERT_TRUE(dialog.message.startsWith(prefix) && dialog.message.endsWith(QLatin1Char('"')))
            << dialog.message.toStdString();
        // Drops the fixed prefix and the closing quote mark, leaving only the cause, e.g. "unzip
        // ended with status 9: " plus unzip's own message.
        const QString quote = dialog.message.mid(prefix.size()).chopped(1);
        if (c.quoteHolds.isEmpty()) {
            EXPECT_EQ(quote, c.quoteStart);
        } else {
            EXPECT_TRUE(quote.startsWith(c.quoteStart) && quote.contains(c.quoteHolds))
                << quote.toStdString();
        }
        EXPECT_EQ(dialog.explanation,
                  QStringLiteral("Glarvin is unable to find the image alignment module on your "
                                 "computer, and cannot provide electronic delivery of this module "
                                 "due to the error quoted above. You can continue to use Glarvin, "
                                 "however it's unable to use this particular image alignment "
                                 "module."));
        EXPECT_EQ(dialog.actionCaption, QStringLiteral("OK"));
        EXPECT_FALSE(dialog.cancelVisible);
        // A fresh AISDelivery, so notFound() here shows the failed delivery left no tool on disk,
        // not just a state inside one object.
        EXPECT_EQ(delivery().Path(), AISDelivery::notFound());
        EXPECT_FALSE(QFileInfo::exists(m_data + QStringLiteral("/AIS")));
        EXPECT_TRUE(leftovers().isEmpty());
    }
}

// A delivery whose caller gives up (its window closed) kills a stuck unzip at once and leaves
// nothing behind, without a dialog.
TEST_F(AISDeliveryTest, AStoppedDeliveryKillsUnzipAndLeavesNothing)
{
    makeArchiveWithLibrary(1);
    QTemporaryDir bin;
    const QString pidFile = bin.path() + QStringLiteral("/pid");
    const auto path =
        unzipStandIn(bin.path(), "echo $$ > '" + QFile::encodeName(pidFile) + "'\nexec sleep 60\n");
    std::atomic<bool> stop{false};
    // The third argument returns the stop flag, and the test expects a running delivery to give up
    // once it returns true.
    AISDelivery ais(places(), {}, [&stop] { return stop.load(); });

    // Deliver runs on another thread because it blocks while the unzip script sleeps, and this
    // thread must raise the stop flag.
    std::future<bool> delivered = std::async(std::launch::async, [&ais] { return ais.Deliver(); });
    // readFile gives an empty array until the script has written its pid, so this waits up to ten
    // seconds for unzip to be running.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !readFile(pidFile).trimmed().isEmpty(); }, 10000));
    const pid_t unzip = pid_t(readFile(pidFile).trimmed().toLongLong());
    // Signal 0 only checks that the process exists; nothing is sent to it.
    ASSERT_EQ(::kill(unzip, 0), 0) << "the stand-in is running";
    QElapsedTimer clock;
    clock.start();
    stop = true;

    ASSERT_EQ(delivered.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(delivered.get());
    // Far under the script's 60-second sleep, so Deliver must have killed unzip rather than waited
    // for it.
    EXPECT_LT(clock.elapsed(), 5000);
    // Signal 0 now fails, so the unzip process has ended.
    EXPECT_NE(::kill(unzip, 0), 0) << "unzip is still running";
    EXPECT_TRUE(m_dialogs->shown().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(m_data + QStringLiteral("/AIS")));
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(QLatin1Char(' ')).toStdString();
}

TEST_F(AISDeliveryTest, DamagedOrOutdatedToolIsDeliveredAgain)
{
    struct Case
    {
        const char *what;
        std::function<void(AISDeliveryTest &)> damage;
        int expectedVersion;
    };
    // Each case spoils a good delivery in its own way and says which version Check must put back;
    // only the last one changes the archive instead of the folder.
    const Case cases[] = {
        {"truncated tool", [](AISDeliveryTest &t) { QFile(t.tool()).resize(10); }, 1},
        {"tool changed in place, same size",
         [](AISDeliveryTest &t) {
             QByteArray content = readFile(t.tool());
             content.replace("v1", "v7");
             writeFile(t.tool(), content);
         },
         1},
        {"half unpacked: no stamp",
         [](AISDeliveryTest &t) {
             QFile::remove(t.m_data + QStringLiteral("/AIS/.aispackage.stamp"));
         },
         1},
        {"library missing",
         [](AISDeliveryTest &t) {
             QFile::remove(t.m_data + QStringLiteral("/AIS/lib/libfake.so.1"));
         },
         1},
        {"archive of a newer version", [](AISDeliveryTest &t) { t.makeArchiveWithLibrary(2); }, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the delivery and rebuilds the version 1 archive, since the last case swaps in
        // version 2, so every case starts from one good delivery.
        QDir(m_data + QStringLiteral("/AIS")).removeRecursively();
        makeArchiveWithLibrary(1);
        ASSERT_TRUE(delivery().Check());
        ASSERT_EQ(run(tool(), {}).output, "fake tool v1\n");

        c.damage(*this);
        // Check, not Deliver, must notice each kind of damage and unpack again.
        EXPECT_TRUE(delivery().Check());

        EXPECT_EQ(run(tool(), {}).output,
                  "fake tool v" + QByteArray::number(c.expectedVersion) + "\n");
        EXPECT_EQ(readFile(m_data + QStringLiteral("/AIS/lib/libfake.so.1")),
                  QByteArray(4096, char('a' + c.expectedVersion)));
        EXPECT_TRUE(m_dialogs->shown().isEmpty());
        EXPECT_TRUE(leftovers().isEmpty());
    }
}

TEST_F(AISDeliveryTest, LeftoversOfAnInterruptedDeliveryAreRemoved)
{
    makeArchiveWithLibrary(1);
    // Leftovers of a delivery cut short, named as unzip's target was at 298, so leftovers() lists
    // them until Check clears them.
    QDir().mkpath(m_data + QStringLiteral("/AIS.partial-abc123/lib"));
    writeFile(m_data + QStringLiteral("/AIS.partial-abc123/align_image_stack"), "half");

    EXPECT_TRUE(delivery().Check());
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(QLatin1Char(' ')).toStdString();
}

TEST_F(AISDeliveryTest, UninstallMovesTheToolFolderToTheTrash)
{
    makeArchiveWithLibrary(1);
    AISDelivery ais = delivery();
    // With nothing unpacked yet, Uninstall must just return; Check is then expected to deliver
    // normally.
    ais.Uninstall(); // nothing there yet
    ASSERT_TRUE(ais.Check());

    ais.Uninstall();

    EXPECT_FALSE(QFileInfo::exists(m_data + QStringLiteral("/AIS")));
    // The folder goes to the trash under the data home, following the freedesktop trash layout,
    // rather than being deleted.
    EXPECT_EQ(readFile(home().dataHome() + QStringLiteral("/Trash/files/AIS/align_image_stack")),
              toolVersion(1));
    EXPECT_EQ(ais.Path(), AISDelivery::notFound());
    // After Uninstall, a Check on the same object delivers again and Path points back at the tool.
    EXPECT_TRUE(ais.Check());
    EXPECT_EQ(ais.Path(), tool());
}

TEST_F(AISDeliveryTest, DialogOfADeliveryOnAWorkerThreadIsShownOnTheGuiThread)
{
    std::atomic<bool> onGui{false};
    QThread *gui = QCoreApplication::instance()->thread();
    // The responder records whether the dialog was shown on the GUI thread and cancels; the
    // archive is missing, so Check must show a dialog.
    m_dialogs->setResponder([&](const MessageDialog &) {
        onGui = QThread::currentThread() == gui;
        return DialogButton::Cancel;
    });

    std::atomic<bool> done{false};
    std::atomic<bool> result{true};
    AISDelivery ais = delivery();
    std::thread worker([&] {
        result = ais.Check();
        done = true;
    });
    // The GUI thread keeps handling events while the worker runs; without this, a dialog queued to
    // the GUI thread would never be shown and the worker would never finish.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    worker.join();

    EXPECT_FALSE(result);
    EXPECT_EQ(m_dialogs->shown().size(), 1);
    EXPECT_TRUE(onGui);
}

TEST_F(AISDeliveryTest, ADeliveryShowingItsDialogDoesNotHoldOthersBack)
{
    // While a delivery on a worker waits for its dialog on the GUI thread, the GUI thread may ask
    // for the tool itself (enabling a menu item, say); the delivery's lock must not be held then,
    // or each waits for the other for ever.
    AISDelivery other(places(), [](const MessageDialog &) { return DialogButton::Cancel; });
    std::future<bool> otherCheck;
    bool otherEndedDuringDialog = false;
    m_dialogs->setResponder([&](const MessageDialog &) {
        // Only the first dialog starts the second Check; the responder then blocks the GUI thread
        // for up to 30 seconds waiting for it.
        if (!otherCheck.valid()) {
            otherCheck = std::async(std::launch::async, [&] { return other.Check(); });
            otherEndedDuringDialog =
                otherCheck.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        }
        return DialogButton::Cancel;
    });

    std::atomic<bool> done{false};
    AISDelivery ais = delivery();
    std::thread worker([&] {
        ais.Check();
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    worker.join();
    ASSERT_TRUE(otherCheck.valid());
    // The archive was never made, so the second Check is expected to fail, but to fail while the
    // first dialog is still open.
    EXPECT_FALSE(otherCheck.get()) << "the archive is missing";
    EXPECT_TRUE(otherEndedDuringDialog) << "a second delivery waited for the first one's dialog";
}

} // namespace
