// A process that saves the way the main window saves, for tests that kill it at random moments.
//
//   glarvin_save_helper save <photo> <target> <width> <height>
//       starts as the program does (file types, then the save journal of the data folder), then
//       saves the photo, tiled over width x height, with the photo's metadata over <target>
//       through the window's own save path; exit 0 when the save succeeded, 1 with the reason on
//       stderr when it failed. The lines the save wrote to the system log follow on stderr, each
//       as "log: <text>".
//   glarvin_save_helper copy <file> <folder>
//       starts as the program does, then copies the file into the folder as a backup copies the
//       file it keeps (FolderItem::CopyFileTo); exit 0 when the copy is complete.
//   glarvin_save_helper start
//       only the start: the leftovers of killed saves are removed; prints each removed file.
//
// The data folder is $XDG_DATA_HOME/<bundle identifier>, as the program's.
#include "app/startup.h"
#include "document/hdrsaver.h"
#include "framework/buildfacts.h"
#include "framework/folderitem.h"
#include "framework/savejournal.h"
#include "framework/specialfolder.h"
#include "framework/systemlog.h"
#include "imaging/cgimage.h"
#include "imaging/cgimagesource.h"

#include <QCoreApplication>
#include <QPainter>
#include <QTextStream>

#include <cstdio>

namespace {

QString dataFolder()
{
    return SpecialFolder::ApplicationData()->NativePath() +
           QStringLiteral("/" GLARVIN_BUNDLE_IDENTIFIER);
}

int save(const QStringList &arguments)
{
    QTextStream err(stderr);
    if (arguments.size() != 4) {
        err << "save needs <photo> <target> <width> <height>\n";
        return 2;
    }
    const auto source = CGImageSource::CreateWithFile(FolderItem::Create(arguments[0]));
    const std::shared_ptr<CGImage> photo = source ? source->Image(0) : nullptr;
    if (!photo) {
        err << "cannot read " << arguments[0] << "\n";
        return 2;
    }
    // Tiled rather than scaled up: the file keeps a real photo's detail, and so its size.
    const QImage tile = photo->PictureValue();
    QImage picture(arguments[2].toInt(), arguments[3].toInt(), QImage::Format_RGB32);
    if (picture.isNull() || tile.isNull()) {
        err << "cannot make the picture\n";
        return 2;
    }
    {
        QPainter painter(&picture);
        for (int y = 0; y < picture.height(); y += tile.height())
            for (int x = 0; x < picture.width(); x += tile.width())
                painter.drawImage(x, y, tile);
    }
    const framework::Status saved = hdrsaver::write(
        picture, hdrsaver::fileProperties(photo, QStringLiteral("Glarvin")), arguments[1]);
    for (const framework::SystemLogEntry &entry : framework::systemLogEntries())
        err << "log: " << entry.text << "\n";
    if (!saved) {
        err << saved.cause() << "\n";
        return 1;
    }
    return 0;
}

int copy(const QStringList &arguments)
{
    if (arguments.size() != 2) {
        std::fputs("copy needs <file> <folder>\n", stderr);
        return 2;
    }
    const std::shared_ptr<FolderItem> file = FolderItem::Create(arguments[0]);
    if (!file->CopyFileTo(*FolderItem::Create(arguments[1]))) {
        std::fprintf(stderr, "the copy failed: error %d\n", file->LastErrorCode());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments().mid(1);
    _InitFileTypes();
    const framework::SaveJournal::Cleanup cleanup = framework::SaveJournal::start(dataFolder());
    if (arguments.value(0) == QLatin1String("start")) {
        QTextStream out(stdout);
        for (const QString &path : cleanup.removed)
            out << "removed " << path << "\n";
        for (const QString &refusal : cleanup.refused)
            out << "refused " << refusal << "\n";
        return 0;
    }
    if (arguments.value(0) == QLatin1String("save"))
        return save(arguments.mid(1));
    if (arguments.value(0) == QLatin1String("copy"))
        return copy(arguments.mid(1));
    std::fputs("usage: glarvin_save_helper save <photo> <target> <width> <height> | copy <file> "
               "<folder> | start\n",
               stderr);
    return 2;
}
