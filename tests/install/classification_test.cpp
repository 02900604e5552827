/*
 * Checks how the installer classifies the copy already at the Applications name against the
 * running copy, and which layouts it rejects outright. compareVersions is tested on its own from a
 * table of version strings. The Classify tests build bundles, links and plain files in the
 * fixture's sandbox, then construct a Perchmover window and read InAppsFolder. isMASVersion is
 * tested on folder layouts around a store receipt. Each table case resets the folders it touches
 * before preparing its own, so the cases do not depend on one another.
 */
#include "installfixture.h"

#include "install/versioncompare.h"

#include "platform/cfbundleref.h"

#include <QDir>
#include <QFile>

using namespace install;

// A build number on both sides decides the result. When runningBuild is 0, the short versions are
// compared part by part as whole numbers.
TEST(CompareVersions, BuildNumbersDecideElseEachPartAsAWholeNumber)
{
    struct Case
    {
        const char *installed;
        // 0 stands for a running copy without a build number, which makes the short versions
        // decide.
        double runningBuild;
        const char *runningShort;
        InstallState expected;
    };
    // Worked example: for "2.0.10" against "2.0.9", the third parts are 10 and 9 as numbers, so
    // the installed copy is newer and the result is a downgrade. Compared as text, "1" against "9"
    // would give the reverse. A missing part equals a zero part ("3.0" against "3"), and a
    // trailing word is ignored ("2.0.1 beta").
    const Case cases[] = {
        {"1234", 1240, "2.0", kStateUpdate},
        {"1234", 1234, "2.0", kStateSameVersion},
        {"1234", 1200, "2.0", kStateDowngrade},
        {"2.0.1b3", 2, "9.9", kStateDowngrade}, // build 3 against build 2, versions ignored
        {"2.0.1b3", 4, "1.0", kStateUpdate},
        {"2.0.1.0.57", 57, "1.0", kStateSameVersion},
        {"2.0.1", 0, "2.0.2", kStateUpdate},
        {"2.0.1", 0, "2.0.1", kStateSameVersion},
        {"2.0.1", 0, "2.1", kStateUpdate},
        {"2.0.1", 0, "1.9", kStateDowngrade},
        {"2.0.10", 0, "2.0.9", kStateDowngrade}, // 10 is more than 9
        {"2.0.9", 0, "2.0.10", kStateUpdate},
        {"2.1.10", 0, "2.1.9", kStateDowngrade},
        {"2.0.1", 0, "2.0.1 beta", kStateSameVersion},
        {"3.0", 0, "3", kStateSameVersion},
    };
    for (const Case &c : cases) {
        // Table cases carry no names, so the trace prints the inputs to identify a failing row.
        SCOPED_TRACE(testing::Message()
                     << c.installed << " vs " << c.runningShort << " (" << c.runningBuild << ")");
        EXPECT_EQ(compareVersions(QString::fromLatin1(c.installed),
                                  c.runningBuild,
                                  QString::fromLatin1(c.runningShort)),
                  c.expected);
    }
}

class Classify : public InstallTest
{
};

TEST_F(Classify, EveryInstallStateFromPreparedBundlePairs)
{
    // The running copy: identifier of the build, CFBundleVersion 1234, short version 2.0.1.
    struct Case
    {
        const char *name;
        std::function<void(Classify &)> prepare;
        int expected;
        const char *installedVersion;
    };
    // Returns a prepare step that writes a bundle at the Applications name with only the two
    // versions set. The other fields stay at Bundle's defaults, so it reads as a copy of this
    // program.
    const auto copy = [](const char *version, const char *shortVersion) {
        return [=](Classify &t) {
            Bundle b;
            b.version = QString::fromLatin1(version);
            b.shortVersion = QString::fromLatin1(shortVersion);
            makeBundle(t.apps() + QStringLiteral("/Glarvin.app"), b);
        };
    };
    const Case cases[] = {
        {"nothing there", [](Classify &) {}, kStateNotInstalled, ""},
        {"older build", copy("1200", "2.0.0"), kStateUpdate, "2.0.0"},
        {"newer build", copy("1300", "2.0.2"), kStateDowngrade, "2.0.2"},
        {"same build", copy("1234", "2.0.1"), kStateSameVersion, "2.0.1"},
        {"a plain file of that name",
         [](Classify &t) {
             // The loop removes apps() before each case, so the folder must be made again before a
             // plain file can go in it. Opening it for writing creates it empty.
             QDir().mkpath(t.apps());
             QFile f(t.apps() + QStringLiteral("/Glarvin.app"));
             f.open(QIODevice::WriteOnly);
         },
         kStateNameClash,
         ""},
        {"another program of that name",
         [](Classify &t) {
             Bundle b;
             b.identifier = QStringLiteral("org.example.Other");
             makeBundle(t.apps() + QStringLiteral("/Glarvin.app"), b);
         },
         kStateNameClash,
         ""},
        {"a store copy",
         [](Classify &t) {
             Bundle b;
             b.receipt = true;
             makeBundle(t.apps() + QStringLiteral("/Glarvin.app"), b);
         },
         kStateStoreCopy,
         ""},
        {"a copy without a version", copy("", "2.0.1"), kStateNotInstalled, ""},
        {"a folder without Info.plist",
         [](Classify &t) { QDir().mkpath(t.apps() + QStringLiteral("/Glarvin.app/Contents")); },
         kStateNotInstalled,
         ""},
        {"a link to the running copy",
         [](Classify &t) {
             // The link points at the running copy itself, so the running copy already counts as
             // being in the Applications folder.
             QDir().mkpath(t.apps());
             QFile::link(t.running, t.apps() + QStringLiteral("/Glarvin.app"));
         },
         kStateInApplications,
         ""},
        {"a link to an older copy elsewhere",
         [](Classify &t) {
             Bundle b;
             b.version = QStringLiteral("1000");
             b.shortVersion = QStringLiteral("1.0");
             // Outside apps(), only the link sits at the name. The state follows the copy the link
             // resolves to: build 1000 is older than 1234, so it is an update.
             const QString elsewhere = t.sandbox().home() + QStringLiteral("/Old/Glarvin.app");
             makeBundle(elsewhere, b);
             QDir().mkpath(t.apps());
             QFile::link(elsewhere, t.apps() + QStringLiteral("/Glarvin.app"));
         },
         kStateUpdate,
         "1.0"},
        {"dotted version 2.0.10 against 2.0.1",
         [](Classify &t) {
             Bundle b;
             b.version = QStringLiteral("2.0.10");
             b.shortVersion = QStringLiteral("2.0.10");
             makeBundle(t.apps() + QStringLiteral("/Glarvin.app"), b);
             Bundle r;
             r.version = QStringLiteral("2.0.9");
             r.shortVersion = QStringLiteral("2.0.9");
             // Replaces the running copy made by the loop, so both sides carry dotted versions and
             // 2.0.10 is compared as newer than 2.0.9.
             t.makeRunning(r);
         },
         kStateDowngrade,
         "2.0.10"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(apps()).removeRecursively();
        // Restores the default running copy before prepare, because the last case replaces it and
        // a case must be free to change it again.
        makeRunning(Bundle());
        c.prepare(*this);
        // Built only after prepare, so the window classifies the prepared state.
        auto window = newWindow();
        // Without a running bundle, InAppsFolder has nothing to compare, so the case stops here.
        ASSERT_TRUE(window->runningBundle().has_value());
        EXPECT_EQ(window->InAppsFolder(), c.expected);
    }
}

TEST_F(Classify, CopiesThatStayWhereTheyAreGetNoOffer)
{
    // Inside the Applications folder (any case of the prefix), in a build tree, or in a sandbox.
    {
        running = apps() + QStringLiteral("/Tools/Glarvin.app");
        runningExecutable = makeBundle(running, Bundle());
        // Set after running and runningExecutable so that all three name the same moved copy.
        setMainBundleFolder(running);
        EXPECT_EQ(newWindow()->InAppsFolder(), kStateInApplications);
    }
    // None of these folders is apps(). Each holds a differently cased "Applications" or a name
    // that begins with it, and each is still expected to count.
    for (const char *folder : {"/APPLICATIONS/Glarvin.app",
                               "/applications/Tools/Glarvin.app",
                               "/Applications Old/Glarvin.app"}) {
        SCOPED_TRACE(folder);
        running = sandbox().home() + QString::fromLatin1(folder);
        runningExecutable = makeBundle(running, Bundle());
        setMainBundleFolder(running);
        EXPECT_EQ(newWindow()->InAppsFolder(), kStateInApplications);
    }
    {
        // Puts the running copy back at its default place, so the CMakeCache.txt is the only
        // reason left for the result.
        makeRunning(Bundle());
        QFile cache(downloads() + QStringLiteral("/CMakeCache.txt"));
        ASSERT_TRUE(cache.open(QIODevice::WriteOnly));
        cache.close();
        EXPECT_EQ(newWindow()->InAppsFolder(), kStateInApplications);
        // Removed so the checks below see no build tree.
        cache.remove();
    }
    for (const char *variable : {"SNAP", "FLATPAK_ID", "APPIMAGE"}) {
        SCOPED_TRACE(variable);
        qputenv(variable, "1");
        const int state = newWindow()->InAppsFolder();
        // Unset before the check, so a failing expectation cannot leave the variable set for the
        // remaining checks.
        qunsetenv(variable);
        EXPECT_EQ(state, kStateInApplications);
    }
    // With no build tree and no packaging variable, the same copy is offered an install. This
    // shows the cases above owe their result to those causes alone.
    EXPECT_EQ(newWindow()->InAppsFolder(), kStateNotInstalled);
}

TEST_F(Classify, OnlyThisProgramsOwnBundleCountsAsTheRunningCopy)
{
    struct Case
    {
        const char *name;
        QString executable;
        int expected;
    };
    // An executable outside any bundle (a developer's binary, one in a bin folder).
    const QString loose = home().home() + QStringLiteral("/bin/Contents/MacOS/Glarvin");
    QDir().mkpath(QFileInfo(loose).path());
    QFile::copy(runningExecutable, loose);
    // A bundle of another program around the executable.
    Bundle other;
    other.identifier = QStringLiteral("org.example.Other");
    // makeBundle returns the path of the executable inside the bundle it made, here one with
    // another identifier.
    const QString foreign = makeBundle(home().home() + QStringLiteral("/Other.app"), other);
    // A bundle whose Info.plist names another executable than the running one.
    const QString stray = running + QStringLiteral("/Contents/MacOS/helper");
    QFile::copy(runningExecutable, stray);

    const Case cases[] = {
        {"loose executable", loose, kStateNoBundle},
        {"foreign bundle", foreign, kStateNoBundle},
        {"other executable in the bundle", stray, kStateNoBundle},
        {"the bundle's own executable", runningExecutable, kStateNotInstalled},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Constructed straight from the executable path instead of newWindow, so the path alone
        // decides which bundle is running.
        install::Perchmover window(c.executable);
        EXPECT_EQ(window.InAppsFolder(), c.expected);
        // A running bundle is found exactly when the state is not kStateNoBundle.
        EXPECT_EQ(window.runningBundle().has_value(), c.expected != kStateNoBundle);
    }
}

// isMASVersion answers "YES" or "NO", or a sentence naming why the path is not a valid
// application.
TEST_F(Classify, StoreReceiptLayouts)
{
    struct Case
    {
        const char *name;
        std::function<void(const QString &)> make;
        const char *expected;
    };
    const QString item = home().home() + QStringLiteral("/X.app");
    const Case cases[] = {
        {"plain bundle", [](const QString &p) { QDir().mkpath(p + "/Contents"); }, "NO"},
        {"receipt",
         [](const QString &p) {
             QDir().mkpath(p + "/Contents/_MASReceipt");
             QFile f(p + "/Contents/_MASReceipt/receipt");
             f.open(QIODevice::WriteOnly);
         },
         "YES"},
        {"receipt folder empty",
         [](const QString &p) { QDir().mkpath(p + "/Contents/_MASReceipt"); },
         "Not a valid application (Receipt file doesn't exist)"},
        {"receipt is a file",
         [](const QString &p) {
             QDir().mkpath(p + "/Contents");
             QFile f(p + "/Contents/_MASReceipt");
             f.open(QIODevice::WriteOnly);
         },
         "Not a valid application (Receipt is actually a file)"},
        {"no Contents",
         [](const QString &p) { QDir().mkpath(p); },
         "Not a valid application (no Contents folder)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each layout starts from nothing, so a receipt left by an earlier case cannot carry over.
        QDir(item).removeRecursively();
        c.make(item);
        EXPECT_EQ(Perchmover::isMASVersion(item), QString::fromLatin1(c.expected));
    }
    // A path without the .app extension gets its own reason.
    EXPECT_EQ(Perchmover::isMASVersion(home().home() + QStringLiteral("/Downloads")),
              QStringLiteral("Not a valid application (incorrect file extension)"));
}
