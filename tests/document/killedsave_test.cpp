// Saves killed with SIGKILL at random moments, in a process of their own that saves the way the
// main window does (tests/document/savehelper).
#include "imaging/savejournal.h"

#include "support/testenv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <map>

namespace {

constexpr int kWidth = 6000; // 24 megapixels: the write lasts long enough to be hit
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

// Every file of a folder (hidden ones too) with its bytes.
std::map<QString, QByteArray> contents(const QString &folder)
{
    std::map<QString, QByteArray> files;
    const QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden |
                                                     QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names)
        files[name] = readAll(folder + QLatin1Char('/') + name);
    return files;
}

QStringList saveArguments(const QString &target)
{
    return {QStringLiteral("save"),
            testenv::testdata(QStringLiteral("brackets/kitchen_70d/6.jpg")),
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
    const QString journals = imaging::SaveJournal::folderIn(
        home().dataHome() + QStringLiteral("/" GLARVIN_BUNDLE_IDENTIFIER));
    QDir().mkpath(folder);
    // The user's earlier file, and neighbours named like it that nothing may touch.
    writeFile(target,
              readAll(testenv::testdata(jpeg ? QStringLiteral("brackets/kitchen_70d/7.jpg")
                                             : QStringLiteral("meta/Reagan.tiff"))));
    writeFile(target + QStringLiteral("~"), "an editor's backup");
    writeFile(folder + QStringLiteral("/.") + name + QStringLiteral(".glarvin-notours.partial"),
              "not the pattern");
    writeFile(folder + QStringLiteral("/other.") + extension, "another photo");
    const auto neighbours = [&] {
        std::map<QString, QByteArray> files = contents(folder);
        files.erase(name);
        return files;
    }();

    // One save to its end, elsewhere, gives the time a save takes.
    const QString scratch = home().path() + QStringLiteral("/scratch");
    QDir().mkpath(scratch);
    QElapsedTimer clock;
    clock.start();
    QByteArray err;
    ASSERT_EQ(run(helper, saveArguments(scratch + QLatin1Char('/') + name), nullptr, &err), 0)
        << err.toStdString();
    const qint64 saveMs = clock.elapsed();
    ASSERT_EQ(completeSaveProblem(scratch + QLatin1Char('/') + name, jpeg), QString());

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
                ? qint64(QRandomGenerator::global()->bounded(3000))
                : (saveMs * 1000 * slice) / kTimed +
                      qint64(QRandomGenerator::global()->bounded(double(saveMs * 1000 / kTimed)));
        SCOPED_TRACE(testing::Message()
                     << "kill " << i << (onTheWrite ? " after the file showed" : "") << ", "
                     << delayUs / 1000 << " ms of " << saveMs);
        QProcess save;
        save.start(helper, saveArguments(target));
        ASSERT_TRUE(save.waitForStarted(30000));
        clock.restart();
        if (onTheWrite) {
            QElapsedTimer ceiling;
            ceiling.start();
            const QString leftoverPrefix = QLatin1Char('.') + name + QStringLiteral(".glarvin-");
            bool shown = false;
            while (!shown && ceiling.elapsed() < 120000 && !save.waitForFinished(0)) {
                const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
                for (const QString &n : names)
                    shown = shown || (n.startsWith(leftoverPrefix) &&
                                      imaging::SaveJournal::isTemporaryName(QFile::encodeName(n)));
            }
            QThread::usleep(ulong(delayUs));
        } else {
            QThread::usleep(ulong(delayUs));
        }
        save.kill();
        ASSERT_TRUE(save.waitForFinished(30000));
        const bool ranToItsEnd = save.exitStatus() == QProcess::NormalExit;
        if (ranToItsEnd) {
            EXPECT_EQ(save.exitCode(), 0) << save.readAllStandardError().toStdString();
        }

        // The target: the previous file, byte for byte, or the complete new one.
        const QByteArray now = readAll(target);
        if (now == previous) {
            EXPECT_FALSE(ranToItsEnd) << "a finished save did not replace the file";
            ++keptOld;
        } else {
            EXPECT_EQ(completeSaveProblem(target, jpeg), QString());
            previous = now;
            ++replaced;
        }
        // Nothing else named like it but one leftover with the temporary-name pattern.
        std::map<QString, QByteArray> after = contents(folder);
        after.erase(name);
        QStringList found;
        for (auto it = after.begin(); it != after.end();) {
            if (!neighbours.count(it->first)) {
                found << folder + QLatin1Char('/') + it->first;
                EXPECT_TRUE(
                    it->first.startsWith(QLatin1Char('.') + name + QStringLiteral(".glarvin-")) &&
                    imaging::SaveJournal::isTemporaryName(QFile::encodeName(it->first)))
                    << it->first.toStdString();
                it = after.erase(it);
            } else {
                ++it;
            }
        }
        EXPECT_EQ(after, neighbours);
        EXPECT_LE(found.size(), 1);
        leftovers += found.isEmpty() ? 0 : 1;

        // The next start removes the leftover and touches nothing else.
        QByteArray out;
        ASSERT_EQ(run(helper, {QStringLiteral("start")}, &out), 0);
        QStringList removed;
        for (const QByteArray &line : out.split('\n'))
            if (!line.isEmpty())
                removed << QString::fromUtf8(line);
        for (QString &path : found)
            path.prepend(QStringLiteral("removed "));
        EXPECT_EQ(removed, found);
        std::map<QString, QByteArray> cleaned = contents(folder);
        EXPECT_EQ(cleaned[name], now);
        cleaned.erase(name);
        EXPECT_EQ(cleaned, neighbours);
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
