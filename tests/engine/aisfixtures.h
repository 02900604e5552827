#pragma once

// Helpers of the alignment tests: archives made on the spot, fake alignment tools, and a runner
// driven to its end while the test's event loop runs.

#include "engine/align_image_stack.h"
#include "framework/dialogs.h"
#include "support/testenv.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class CGImage;

namespace aisfixtures {

// A private home with a data folder whose path a shell would split and expand, a Resources
// folder, and a dialog presenter that records what it is shown.
class ToolPlacesTest : public testenv::TempHomeTest
{
public:
    void SetUp() override;

    // The places of the folders above, the application called "Glarvin".
    AISPlaces places() const;
    QString toolPath() const { return m_data + QStringLiteral("/AIS/align_image_stack"); }

    QString m_data;
    QString m_resources;
    std::shared_ptr<ScriptedDialogAnswerer> m_dialogs;
    std::unique_ptr<ScopedDialogPresenter> m_presenter;
};

QByteArray readFile(const QString &path);

// Runs a program with an argument list and no input; its merged output, or a failure.
struct ProcessResult
{
    int exitCode = -1;
    QByteArray output;
};
ProcessResult run(const QString &program, const QStringList &arguments,
                  const QString &workingFolder = QString(), int timeoutMs = 120000);

// Writes a zip archive holding the files (relative name -> content); names in `executables` get
// mode 0755, the others 0644.
void makeArchive(const QString &zipPath, const QMap<QString, QByteArray> &files,
                 const QStringList &executables);

// Fake alignment tools: shell scripts that behave like the real tool in one way each. Every one
// records its arguments, one per line, in "args.txt" beside itself.
enum class FakeTool {
    Copy,        // writes input k as output k: a perfect "alignment"
    Fail,        // prints to both channels, writes nothing, exits 1
    Silent,      // writes nothing, prints nothing, exits 0 (as the real tool can)
    FirstOnly,   // writes output 0 only
    Undecodable, // output 0 a copy, output 1 bytes that are no image
    Hang,        // records its process id in "pid.txt" and sleeps
};
QByteArray fakeToolScript(FakeTool tool);
// A fake tool that records its arguments and, writing nothing, ends by the signal of that name
// ("INT", "TERM") as a tool does that is sent it, whatever the test process ignores.
QByteArray fakeToolEndedBy(const char *signalName);

// An archive in `resourcesFolder` that delivers `script` as the tool.
void makeToolArchive(const QString &resourcesFolder, const QByteArray &script);

// Makes `folder`/unzip a shell script with `body` after its first line, and puts `folder` first on
// the search path for the life of the result.
std::unique_ptr<testenv::ScopedVariable> unzipStandIn(const QString &folder,
                                                      const QByteArray &body);

// A solid 8-bit photo.
std::shared_ptr<CGImage> solidPhoto(int width, int height, QColor colour);
// A textured synthetic scene (smooth blobs and edges), cut out at (dx, dy) from a larger canvas,
// with the brightness scaled by `gain`: frames of one scene shifted by a few pixels.
QImage texturedFrame(int width, int height, int dx, int dy, double gain);

// Everything the runner raised, in order, and on which thread.
struct Events
{
    QStringList log; // "Started", "UpdateProgress: ...", "HandleError", "Completed"
    QString errorMessage;
    CGImageList completed;
    bool completedSeen = false;
    bool allOnGuiThread = true;
};

// Connects the recorder, answers Started with `photos`, starts the runner and runs the event loop
// until the thread has finished (at most timeoutMs). `onStatus` runs inside each UpdateProgress.
Events runToEnd(align_image_stack &runner, const CGImageList &photos, int timeoutMs = 60000,
                const std::function<void(const QString &)> &onStatus = {});

// Mean absolute difference of two pictures' grey levels after each is normalised to zero mean
// and unit spread, over the pixels opaque in both (alpha 255) and at least `margin` pixels inside.
double normalisedDifference(const QImage &a, const QImage &b, int margin);

} // namespace aisfixtures
