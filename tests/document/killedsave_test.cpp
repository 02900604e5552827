// Saves killed with SIGKILL at random moments, in a process of their own that saves the way the
// main window does (tests/document/savehelper).
#include "framework/buildfacts.h"
#include "framework/savejournal.h"

#include "support/testenv.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

constexpr int kWidth = 6000; // 24 megapixels, as a camera makes them
constexpr int kHeight = 4000;

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// Every file of a folder (hidden ones too): its name, size and checksum, one per line.
std::string contents(const QString &folder, const QString &except = QString())
{
    std::string listing;
    const QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden |
                                                     QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        if (name == except)
            continue;
        const QByteArray bytes = readAll(folder + QLatin1Char('/') + name);
        listing += name.toStdString() + " " + std::to_string(bytes.size()) + " bytes " +
                   QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex().toStdString() +
                   "\n";
    }
    return listing;
}

// What tells one version of a file from another: its inode, size and time of change.
QByteArray fileState(const QString &path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return QByteArray();
    return QByteArray::number(qulonglong(info.st_ino)) + ' ' +
           QByteArray::number(qlonglong(info.st_size)) + ' ' +
           QByteArray::number(qlonglong(info.st_ctim.tv_sec)) + '.' +
           QByteArray::number(qlonglong(info.st_ctim.tv_nsec));
}

// The photo tiled over 24 megapixels: about 3.5 MB as a JPEG, 6.6 MB as a TIFF (a brighter
// bracket would make a TIFF that takes twice as long to encode).
QStringList saveArguments(const QString &target, bool jpeg)
{
    return {QStringLiteral("save"),
            testenv::testdata(jpeg ? QStringLiteral("brackets/kitchen_70d/8.jpg")
                                   : QStringLiteral("brackets/kitchen_70d/6.jpg")),
            target,
            QString::number(kWidth),
            QString::number(kHeight)};
}

// Runs a program to its end; its exit code, -1 when it did not end normally within the minute.
int run(const QString &program, const QStringList &arguments, QByteArray *out = nullptr,
        QByteArray *err = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    if (out)
        *out = process.readAllStandardOutput();
    if (err)
        *err = process.readAllStandardError();
    return process.exitCode();
}

// Empty when the file is a complete save of the kitchen photo: decoded to the end by an
// independent decoder without a complaint, of the full size, with the camera's metadata.
QString completeSaveProblem(const QString &path, bool jpeg)
{
    QByteArray out, err;
    const int decoded =
        jpeg ? run(QStringLiteral("djpeg"),
                   {QStringLiteral("-outfile"), QStringLiteral("/dev/null"), path},
                   &out,
                   &err)
             : run(QStringLiteral("tiffinfo"), {QStringLiteral("-D"), path}, &out, &err);
    if (decoded != 0 || !err.trimmed().isEmpty())
        return QStringLiteral("does not decode: ") + QString::fromUtf8(err);
    if (QImageReader(path).size() != QSize(kWidth, kHeight))
        return QStringLiteral("has the wrong size");
    run(QStringLiteral("exiv2"),
        {QStringLiteral("-K"), QStringLiteral("Exif.Image.Model"), QStringLiteral("-Pv"), path},
        &out);
    if (out.trimmed() != "Canon EOS 70D")
        return QStringLiteral("lost the camera's metadata: ") + QString::fromUtf8(out);
    return QString();
}

class KilledSaveTest :
    public testenv::TempHomeTest,
    public ::testing::WithParamInterface<const char *>
{
};

} // namespace

TEST_P(KilledSaveTest, LeavesTheOldFileOrTheWholeNewOneAndItsLeftoverGoesAtTheNextStart)
{
    const QString extension = QString::fromLatin1(GetParam());
    const bool jpeg = extension == QLatin1String("jpg");
    const QString helper = QStringLiteral(GLARVIN_SAVE_HELPER);
    const QString name = QStringLiteral("hdr.") + extension;
    const QString folder = home().path() + QStringLiteral("/photos");
    const QString target = folder + QLatin1Char('/') + name;
    const QString journals = framework::SaveJournal::folderIn(
        home().dataHome() + QStringLiteral("/" GLARVIN_BUNDLE_IDENTIFIER));
    QDir().mkpath(folder);
    // The user's earlier file, and neighbours named like it that nothing may touch.
    writeFile(target,
              readAll(testenv::testdata(jpeg ? QStringLiteral("brackets/kitchen_70d/7.jpg")
                                             : QStringLiteral("meta/Reagan.tiff"))));
    writeFile(target + QStringLiteral("~"), "an editor's backup");
    // Named with the pattern, but no save of ours made it: it stays.
    writeFile(folder + QStringLiteral("/.") + name + QStringLiteral(".glarvin-NotOurs1.partial"),
              "a look-alike");
    writeFile(folder + QStringLiteral("/other.") + extension, "another photo");
    const QStringList neighbourNames = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    const std::string neighbours = contents(folder, name);

    // One save to its end, elsewhere, gives the time a save takes.
    const QString scratch = home().path() + QStringLiteral("/scratch");
    QDir().mkpath(scratch);
    QElapsedTimer clock;
    clock.start();
    QByteArray err;
    ASSERT_EQ(run(helper, saveArguments(scratch + QLatin1Char('/') + name, jpeg), nullptr, &err), 0)
        << err.toStdString();
    const qint64 saveMs = clock.elapsed();
    const QString measuredProblem = completeSaveProblem(scratch + QLatin1Char('/') + name, jpeg);
    ASSERT_TRUE(measuredProblem.isEmpty()) << measuredProblem.toStdString();

    // Kills at moments spread evenly over the save, from its start to its end, and kills the
    // moment the temporary file shows, so that some land during the write itself.
    const int kTimed = 8;
    const int kOnTheWrite = 4;
    QByteArray previous = readAll(target);
    int keptOld = 0, replaced = 0, leftovers = 0;
    for (int i = 0; i < kTimed + kOnTheWrite; ++i) {
        const bool onTheWrite = i % 3 == 2;
        const int slice = i - i / 3;
        const qint64 delayUs =
            onTheWrite
                ? qint64(QRandomGenerator::global()->bounded(2000))
                : (saveMs * 1000 * slice) / kTimed +
                      qint64(QRandomGenerator::global()->bounded(double(saveMs * 1000 / kTimed)));
        SCOPED_TRACE(testing::Message()
                     << "kill " << i << (onTheWrite ? " after the file showed" : "") << ", "
                     << delayUs / 1000 << " ms of " << saveMs);
        // Only a rename replaces the target, so its identity tells whether the save got that far
        // (the bytes need not: two saves within one second write the same file).
        const QByteArray targetBefore = fileState(target);
        QProcess save;
        save.start(helper, saveArguments(target, jpeg));
        ASSERT_TRUE(save.waitForStarted(30000));
        clock.restart();
        if (onTheWrite) {
            // The write has begun when a file with the temporary pattern shows, or when the
            // target itself changes (which only a rename may do).
            const QByteArray before = fileState(target);
            const QString leftoverPrefix = QLatin1Char('.') + name + QStringLiteral(".glarvin-");
            QElapsedTimer ceiling;
            ceiling.start();
            bool begun = false;
            while (!begun && ceiling.elapsed() < 120000 && !save.waitForFinished(0)) {
                begun = fileState(target) != before;
                const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
                for (const QString &n : names)
                    begun =
                        begun || (!neighbourNames.contains(n) && n.startsWith(leftoverPrefix) &&
                                  framework::SaveJournal::isTemporaryName(QFile::encodeName(n)));
            }
        }
        // Until the moment drawn for the kill, or until the save ends on its own before it.
        const qint64 killAtNs = qint64(delayUs) * 1000;
        QElapsedTimer sinceMark;
        sinceMark.start();
        // (The save may already have ended while the test looked for its temporary file.)
        bool ended = save.state() == QProcess::NotRunning;
        for (qint64 left; !ended && (left = killAtNs - sinceMark.nsecsElapsed()) > 0;)
            ended = save.waitForFinished(left > 2000000 ? int(left / 1000000) - 1 : 0);
        if (!ended) {
            save.kill();
            ASSERT_TRUE(save.waitForFinished(30000));
        }
        const bool ranToItsEnd = save.exitStatus() == QProcess::NormalExit;
        if (ranToItsEnd) {
            EXPECT_EQ(save.exitCode(), 0) << save.readAllStandardError().toStdString();
        }

        // The target: the previous file, byte for byte, or the complete new one.
        const QByteArray now = readAll(target);
        if (fileState(target) == targetBefore) {
            EXPECT_FALSE(ranToItsEnd) << "a finished save did not replace the file";
            EXPECT_TRUE(now == previous) << "the old file was changed in place";
            ++keptOld;
        } else {
            const QString problem = completeSaveProblem(target, jpeg);
            EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
            previous = now;
            ++replaced;
        }
        // Nothing else named like it but one leftover with the temporary-name pattern.
        QStringList found;
        const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        for (const QString &n : names) {
            if (n == name || neighbourNames.contains(n))
                continue;
            EXPECT_TRUE(n.startsWith(QLatin1Char('.') + name + QStringLiteral(".glarvin-")) &&
                        framework::SaveJournal::isTemporaryName(QFile::encodeName(n)))
                << n.toStdString();
            found << folder + QLatin1Char('/') + n;
        }
        EXPECT_LE(found.size(), 1);
        leftovers += found.isEmpty() ? 0 : 1;

        // The next start removes the leftover and touches nothing else.
        QByteArray out;
        ASSERT_EQ(run(helper, {QStringLiteral("start")}, &out), 0);
        QStringList expected;
        for (const QString &path : std::as_const(found))
            expected << QStringLiteral("removed ") + path;
        EXPECT_EQ(QString::fromUtf8(out)
                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                      .join(QLatin1Char('\n'))
                      .toStdString(),
                  expected.join(QLatin1Char('\n')).toStdString());
        EXPECT_EQ(contents(folder, name), neighbours);
        EXPECT_EQ(readAll(target), now);
        EXPECT_TRUE(QDir(journals).entryList(QDir::Files | QDir::Hidden).isEmpty())
            << "journals of ended saves are cleared";
    }
    std::printf("%s: a save takes %lld ms; %d kills kept the old file, %d found the new one, %d "
                "left a temporary file\n",
                qPrintable(name),
                saveMs,
                keptOld,
                replaced,
                leftovers);
    EXPECT_GT(leftovers, 0) << "no kill landed during the write";
    EXPECT_GT(keptOld, 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, KilledSaveTest, ::testing::Values("jpg", "tif"));

TEST(FileSizeLimitSave, FailsAsASaveWithTheOldFileKept)
{
    // Under ulimit -f the save once ended the whole program with SIGXFSZ.
    const testenv::TempHome home;
    const QString helper = QStringLiteral(GLARVIN_SAVE_HELPER);
    for (const char *extension : {"jpg", "tif"}) {
        SCOPED_TRACE(extension);
        const QString folder = home.path() + QStringLiteral("/photos-") + QLatin1String(extension);
        const QString target = folder + QStringLiteral("/hdr.") + QLatin1String(extension);
        QDir().mkpath(folder);
        writeFile(target, "the user's old picture");
        QProcess save;
        save.setChildProcessModifier([] {
            const struct rlimit limit = {256 * 1024, 256 * 1024};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            ::signal(SIGXFSZ, SIG_DFL);
        });
        save.start(helper, saveArguments(target, QLatin1String(extension) == "jpg"));
        ASSERT_TRUE(save.waitForFinished(60000));
        EXPECT_EQ(save.exitStatus(), QProcess::NormalExit) << "ended by a signal";
        EXPECT_EQ(save.exitCode(), 1);
        EXPECT_TRUE(save.readAllStandardError().contains("File too large"));
        EXPECT_EQ(readAll(target), QByteArray("the user's old picture"));
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QFileInfo(target).fileName()})
            << "a temporary file was left";
    }
}

TEST(JournalFolderSave, SavesWithoutItsSafetyNetWhenTheFolderIsNotTheUsersOwn)
{
    // A link at the journal folder put the journals in the folder it led to (made private), where
    // the next start never looked: a killed save's temporary file stayed for good.
    const testenv::TempHome home;
    const QString helper = QStringLiteral(GLARVIN_SAVE_HELPER);
    const QString journals = framework::SaveJournal::folderIn(
        home.dataHome() + QStringLiteral("/" GLARVIN_BUNDLE_IDENTIFIER));
    const QString victim = home.path() + QStringLiteral("/victim");
    const QString target = home.path() + QStringLiteral("/photos/hdr.jpg");
    QDir().mkpath(QFileInfo(target).path());
    QDir().mkpath(QFileInfo(journals).path());
    struct Case
    {
        const char *name;
        std::function<void()> make;
        bool otherUser;
        const char *reason;
    };
    const Case cases[] = {
        {"link to a folder", [&] { QFile::link(victim, journals); }, false, "a symbolic link"},
        {"folder of another user",
         [&] {
             ::chown(QFile::encodeName(victim).constData(), 65534, 65534);
             QFile::rename(victim, journals);
         },
         true,
         "belongs to another user"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.otherUser && testenv::skipRowWithoutRoot(c.name))
            continue;
        QFile::remove(journals);
        QDir(journals).removeRecursively();
        QDir(victim).removeRecursively();
        QDir().mkpath(victim);
        ::chmod(QFile::encodeName(victim).constData(), 0755);
        c.make();
        const QString checked = QFileInfo(journals).isSymLink() ? victim : journals;

        QByteArray err;
        ASSERT_EQ(run(helper, saveArguments(target, true), nullptr, &err), 0) << err.toStdString();
        EXPECT_TRUE(err.contains("log: A save runs without its safety net: saves are not recorded "
                                 "in “" +
                                 QFile::encodeName(journals) + "”: ") &&
                    err.contains(c.reason))
            << err.toStdString();
        EXPECT_EQ(QDir(checked).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList())
            << "a journal was written there";
        struct stat info = {};
        ASSERT_EQ(::stat(QFile::encodeName(checked).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0755u) << "made private";
        EXPECT_TRUE(QImageReader(target).canRead());
    }
}

TEST(KilledBackupCopy, ItsLeftoverGoesAtTheNextStartAndTheBackupsStay)
{
    // A kill during a backup's copy left the copy's temporary file ("hdr.tif.XXXXXX") beside the
    // backup for good, cut short or whole. The next start of the program removes it, and leaves
    // the user's file and the backups made before as they were.
    const testenv::TempHome home;
    const QString helper = QStringLiteral(GLARVIN_SAVE_HELPER);
    const QString photos = home.path() + QStringLiteral("/photos");
    const QString target = photos + QStringLiteral("/hdr.tif");
    const QString backups = home.dataHome() + QStringLiteral("/Backups/Glarvin");
    const QString older = backups + QStringLiteral("/15-12-2026 09-00-00");
    const QString killed = backups + QStringLiteral("/15-12-2026 10-00-00");
    QDir().mkpath(photos);
    QDir().mkpath(older);
    QDir().mkpath(killed);
    // Large enough that the copy is still running when its temporary file shows.
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray block(4 << 20, Qt::Uninitialized);
        for (int i = 0; i < 48; ++i) {
            block.fill(char(i));
            ASSERT_EQ(file.write(block), block.size());
        }
    }
    writeFile(older + QStringLiteral("/hdr.tif"), "the backup of an earlier save");
    const std::string olderBackups = contents(older);
    const QByteArray saved = QCryptographicHash::hash(readAll(target), QCryptographicHash::Sha1);

    // Killed the moment anything shows in the backup's folder: the copy is still being written.
    QStringList leftovers;
    for (int attempt = 0; attempt < 5 && leftovers.isEmpty(); ++attempt) {
        QProcess copy;
        copy.start(helper, {QStringLiteral("copy"), target, killed});
        ASSERT_TRUE(copy.waitForStarted(30000));
        QElapsedTimer ceiling;
        ceiling.start();
        while (QDir(killed).entryList(QDir::Files | QDir::Hidden).isEmpty() &&
               ceiling.elapsed() < 60000 && copy.state() != QProcess::NotRunning)
            copy.waitForFinished(0);
        copy.kill();
        ASSERT_TRUE(copy.waitForFinished(30000));
        const QStringList names = QDir(killed).entryList(QDir::Files | QDir::Hidden);
        for (const QString &name : names) {
            if (name == QLatin1String("hdr.tif"))
                QFile::remove(killed + QStringLiteral("/hdr.tif")); // finished before the kill
            else
                leftovers << name;
        }
    }
    ASSERT_FALSE(leftovers.isEmpty()) << "no kill landed during the copy";

    // The next start of the program itself.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess glarvin;
    glarvin.setProcessEnvironment(env);
    glarvin.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    glarvin.start(testenv::bundleDir() + QStringLiteral("/Contents/MacOS/Glarvin"), {});
    ASSERT_TRUE(glarvin.waitForStarted(30000));
    const bool swept = QTest::qWaitFor(
        [&] { return QDir(killed).entryList(QDir::Files | QDir::Hidden).isEmpty(); }, 60000);
    glarvin.terminate();
    ASSERT_TRUE(glarvin.waitForFinished(60000));
    EXPECT_TRUE(swept)
        << "left: " << QDir(killed).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();
    EXPECT_EQ(contents(older), olderBackups);
    EXPECT_EQ(QCryptographicHash::hash(readAll(target), QCryptographicHash::Sha1), saved);
}
