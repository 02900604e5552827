/*
 * Shared helpers for the AIS tests: a fixture with a temporary home, data and resources folders
 * and scripted dialog answers, plus the AISPlaces built from them. It also has a process runner, a
 * zip builder that sets file modes, shell scripts that stand in for align_image_stack, synthetic
 * test images, a driver that runs an align_image_stack thread and records its signals, and an
 * image comparison that ignores brightness and gain. makeArchive and makeToolArchive write
 * archives through run(), and the fake tool scripts are meant to be packed with makeToolArchive.
 */
#include "aisfixtures.h"

#include "framework/exceptions.h"
#include "framework/folderitem.h"
#include "imaging/cgimage.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cmath>
#include <vector>

namespace aisfixtures {

void ToolPlacesTest::SetUp()
{
    TempHomeTest::SetUp();
    // The data folder's name holds a blank, a double quote and a literal $HOME, so anything that
    // passes the path through a shell or quotes it badly fails.
    m_data = home().dataHome() + QStringLiteral("/my data \"quoted\" $HOME/com.quorvenix.Glarvin");
    m_resources = home().path() + QStringLiteral("/Glarvin.app/Contents/Resources");
    QDir().mkpath(m_data);
    QDir().mkpath(m_resources);
    // Dialogs shown during the test go to m_dialogs, which records them and answers as the test
    // has told it.
    m_dialogs = std::make_shared<ScriptedDialogAnswerer>();
    m_presenter = std::make_unique<ScopedDialogPresenter>(m_dialogs);
}

AISPlaces ToolPlacesTest::places() const
{
    AISPlaces places;
    places.dataFolder = FolderItem::Create(m_data);
    places.resourcesFolder = FolderItem::Create(m_resources);
    places.displayName = QStringLiteral("Glarvin");
    // The same address as kHomePage in the delivery tests, which compare it with the links that
    // were opened.
    places.homePage = QStringLiteral("https://www.example.com/maker");
    return places;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A missing or unreadable file gives an empty array, which the pid waits in the tests rely on
    // until the file has been written.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

ProcessResult run(const QString &program, const QStringList &arguments,
                  const QString &workingFolder, int timeoutMs)
{
    QProcess process;
    // Merged channels put the error output in result.output too; the null input makes a program
    // that reads input see end of input instead of waiting.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    if (!workingFolder.isEmpty())
        process.setWorkingDirectory(workingFolder);
    process.start(program, arguments);
    ProcessResult result;
    // If the program cannot start, output carries Qt's error text and exitCode keeps
    // ProcessResult's default.
    if (!process.waitForStarted(timeoutMs)) {
        result.output = process.errorString().toUtf8();
        return result;
    }
    // On timeout the process is killed and waited for, so none outlives the call.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
    }
    result.output = process.readAll();
    // exitCode is set only for a normal exit, so a crash or kill leaves the default.
    if (process.exitStatus() == QProcess::NormalExit)
        result.exitCode = process.exitCode();
    return result;
}

void makeArchive(const QString &zipPath, const QMap<QString, QByteArray> &files,
                 const QStringList &executables)
{
    QTemporaryDir stage;
    ASSERT_TRUE(stage.isValid());
    // QMap walks its keys in sorted order, so files.keys() below lists the same names in the same
    // order.
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const QString path = stage.path() + QLatin1Char('/') + it.key();
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(it.value());
        file.close();
        // Every file is readable by all, and only names in executables also get execute bits; the
        // delivery tests use this to make a tool that is not executable.
        QFile::Permissions mode =
            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
        if (executables.contains(it.key()))
            mode |= QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
        QFile::setPermissions(path, mode);
    }
    QDir().mkpath(QFileInfo(zipPath).absolutePath());
    // zip adds to an existing archive, so a leftover from an earlier case could add members the
    // new case does not list.
    QFile::remove(zipPath);
    // Runs in the stage folder so members are stored under their relative names; -X leaves out
    // extra file attributes.
    const ProcessResult zipped =
        run(QStringLiteral("zip"),
            QStringList{QStringLiteral("-q"), QStringLiteral("-X"), zipPath} + files.keys(),
            stage.path());
    ASSERT_EQ(zipped.exitCode, 0) << zipped.output.constData();
}

QByteArray fakeToolScript(FakeTool tool)
{
    // Every variant records its arguments in args.txt beside the script, takes the second argument
    // as the output prefix and, after shift 2, treats the rest as input images.
    QByteArray script = "#!/bin/sh\n"
                        "here=${0%/*}\n"
                        "printf '%s\\n' \"$@\" > \"$here/args.txt\"\n"
                        "prefix=$2\n"
                        "shift 2\n";
    switch (tool) {
    case FakeTool::Copy:
        // Copies input k to the prefix plus a four-digit index, e.g. prefix "/t/out" and the
        // second input give /t/out0001.tif, and keeps a copy as seen-k.tif.
        script += "k=0\n"
                  "for f in \"$@\"; do\n"
                  "    cp \"$f\" \"$(printf '%s%04d.tif' \"$prefix\" \"$k\")\" || exit 1\n"
                  "    cp \"$f\" \"$here/seen-$k.tif\"\n"
                  "    k=$((k+1))\n"
                  "done\n"
                  "echo \"Written aligned images\"\n";
        break;
    case FakeTool::Fail:
        script += "echo \"fake failure: no control points\"\n"
                  "echo \"second line on the error channel\" >&2\n"
                  "exit 1\n";
        break;
    case FakeTool::Silent:
        script += "exit 0\n";
        break;
    case FakeTool::FirstOnly:
        // Writes only the first output, so a run with several inputs comes back one image short.
        script += "cp \"$1\" \"${prefix}0000.tif\"\n";
        break;
    case FakeTool::Undecodable:
        script += "cp \"$1\" \"${prefix}0000.tif\"\n"
                  "echo \"this is no image\" > \"${prefix}0001.tif\"\n";
        break;
    case FakeTool::Hang:
        // exec keeps the same process, so the pid in pid.txt is the one that sleeps.
        script += "echo $$ > \"$here/pid.txt\"\n"
                  "exec sleep 60\n";
        break;
    }
    return script;
}

QByteArray fakeToolEndedBy(const char *signalName)
{
    // A signal ignored on entry stays ignored in a shell: perl puts back its default action.
    return QByteArray("#!/bin/sh\n"
                      "here=${0%/*}\n"
                      "printf '%s\\n' \"$@\" > \"$here/args.txt\"\n"
                      "exec perl -e '$SIG{$ARGV[0]} = \"DEFAULT\"; kill $ARGV[0], $$; exit 3' ") +
           signalName + "\n";
}

void makeToolArchive(const QString &resourcesFolder, const QByteArray &script)
{
    makeArchive(resourcesFolder + QStringLiteral("/aispackage.zip"),
                {{QStringLiteral("align_image_stack"), script}},
                {QStringLiteral("align_image_stack")});
}

// The script gets a /bin/sh header and owner execute rights; the caller keeps the returned object
// for as long as this folder should come first on PATH.
std::unique_ptr<testenv::ScopedVariable> unzipStandIn(const QString &folder, const QByteArray &body)
{
    const QString script = folder + QStringLiteral("/unzip");
    QFile file(script);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write("#!/bin/sh\n" + body) > 0);
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return std::make_unique<testenv::ScopedVariable>(
        "PATH", QFile::encodeName(folder) + ':' + qgetenv("PATH"));
}

std::shared_ptr<CGImage> solidPhoto(int width, int height, QColor colour)
{
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(colour);
    return CGImage::createWithPicture(picture);
}

// A fixed seed draws the same canvas on every call, so frames that differ only in dx and dy are
// shifted views of one scene, cut from inside a 24-pixel border.
QImage texturedFrame(int width, int height, int dx, int dy, double gain)
{
    constexpr int kBorder = 24;
    QImage canvas(width + 2 * kBorder, height + 2 * kBorder, QImage::Format_RGB32);
    canvas.fill(QColor(90, 100, 110));
    QRandomGenerator random(20261214);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // One shape per 300 canvas pixels, e.g. a 100x100 frame has a 148x148 canvas and gets 73
    // shapes.
    const int shapes = canvas.width() * canvas.height() / 300;
    for (int i = 0; i < shapes; ++i) {
        const QColor colour(random.bounded(256), random.bounded(256), random.bounded(256));
        painter.setBrush(colour);
        const int x = random.bounded(canvas.width());
        const int y = random.bounded(canvas.height());
        const int w = 3 + random.bounded(18);
        const int h = 3 + random.bounded(18);
        if (i % 2)
            painter.drawRect(x, y, w, h);
        else
            painter.drawEllipse(x, y, w, h);
    }
    painter.end();

    QImage frame = canvas.copy(kBorder + dx, kBorder + dy, width, height);
    for (int y = 0; y < frame.height(); ++y) {
        auto *px = reinterpret_cast<QRgb *>(frame.scanLine(y));
        for (int x = 0; x < frame.width(); ++x) {
            const auto scale = [gain](int v) {
                // Scales each channel and clamps it, e.g. 200 with gain 1.5 gives 300, stored as
                // 255.
                return std::min(255, int(std::lround(v * gain)));
            };
            px[x] = qRgb(scale(qRed(px[x])), scale(qGreen(px[x])), scale(qBlue(px[x])));
        }
    }
    return frame;
}

Events runToEnd(align_image_stack &runner, const CGImageList &photos, int timeoutMs,
                const std::function<void(const QString &)> &onStatus)
{
    Events events;
    QThread *gui = QCoreApplication::instance()->thread();
    // The connections below have no context object, so each handler runs on the thread that emits,
    // and this check sees where that is.
    const auto onGui = [&events, gui] {
        if (QThread::currentThread() != gui)
            events.allOnGuiThread = false;
    };
    QList<QMetaObject::Connection> connections;
    connections << QObject::connect(&runner, &align_image_stack::Started, [&](CGImageList *images) {
        onGui();
        events.log << QStringLiteral("Started");
        *images = photos;
    });
    connections << QObject::connect(
        &runner, &align_image_stack::UpdateProgress, [&](const QString &message) {
            onGui();
            events.log << QStringLiteral("UpdateProgress: ") + message;
            if (onStatus)
                onStatus(message);
        });
    connections << QObject::connect(
        &runner, &align_image_stack::HandleError, [&](const RuntimeException &error) {
            onGui();
            events.log << QStringLiteral("HandleError");
            events.errorMessage = error.Message();
        });
    connections << QObject::connect(
        &runner, &align_image_stack::Completed, [&](const CGImageList &images) {
            onGui();
            events.log << QStringLiteral("Completed");
            events.completed = images;
            events.completedSeen = true;
        });

    QEventLoop loop;
    QObject::connect(&runner, &QThread::finished, &loop, &QEventLoop::quit);
    // The loop ends on the thread's finished signal or on the timeout, whichever comes first.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    runner.start();
    // If the thread has already finished, its finished signal may have gone before the loop began,
    // so the loop is skipped.
    if (!runner.isFinished())
        loop.exec();
    if (!runner.isFinished()) {
        ADD_FAILURE() << "the run did not end within " << timeoutMs << " ms";
        // On timeout the thread is cancelled and waited for, so runner is not destroyed while
        // still running.
        runner.cancel();
        runner.wait();
    }
    // The handlers capture locals by reference, so they are disconnected before those locals go
    // out of scope.
    for (const QMetaObject::Connection &connection : std::as_const(connections))
        QObject::disconnect(connection);
    return events;
}

double normalisedDifference(const QImage &a, const QImage &b, int margin)
{
    const QImage pa = a.convertToFormat(QImage::Format_ARGB32);
    const QImage pb = b.convertToFormat(QImage::Format_ARGB32);
    std::vector<double> ga, gb;
    // Only pixels at least margin away from every edge of the smaller image, and opaque in both
    // images, are compared.
    for (int y = margin; y < std::min(pa.height(), pb.height()) - margin; ++y) {
        for (int x = margin; x < std::min(pa.width(), pb.width()) - margin; ++x) {
            const QRgb ca = pa.pixel(x, y);
            const QRgb cb = pb.pixel(x, y);
            if (qAlpha(ca) != 255 || qAlpha(cb) != 255)
                continue;
            ga.push_back(qGray(ca));
            gb.push_back(qGray(cb));
        }
    }
    // With fewer than 100 pixels compared, returns a huge value so any threshold check fails.
    if (ga.size() < 100)
        return 1e9;
    // Shifts each set to mean zero and divides by its standard deviation, so a uniform gain or
    // brightness change cancels out; a flat set becomes all zeros.
    const auto normalise = [](std::vector<double> &v) {
        double mean = 0;
        for (double x : v)
            mean += x;
        mean /= double(v.size());
        double spread = 0;
        for (double x : v)
            spread += (x - mean) * (x - mean);
        spread = std::sqrt(spread / double(v.size()));
        for (double &x : v)
            x = spread > 0 ? (x - mean) / spread : 0;
    };
    normalise(ga);
    normalise(gb);
    double sum = 0;
    for (size_t i = 0; i < ga.size(); ++i)
        sum += std::abs(ga[i] - gb[i]);
    // The mean absolute difference of the normalised grey values: 0 for images equal up to gain
    // and offset, larger as they differ.
    return sum / double(ga.size());
}

} // namespace aisfixtures
