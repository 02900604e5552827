/*
 * Prepares one fuzzing process and reads photos while checking what the program's callers depend
 * on. initialize() must run first: it builds a temporary home with its XDG folders, points the
 * environment at them, then creates the single QGuiApplication and starts the imaging layer, state
 * that workFolder() and readPhoto() rely on. require() aborts on a broken property, so the fuzzer
 * records it as a crash. readPhoto() queries a source the way the program does and gives back
 * image 0 or null.
 */
#include "fuzzsupport.h"

#include "imaging/cgimage.h"
#include "imaging/cgimagesource.h"
#include "imaging/containercheck.h"
#include "imaging/imagingstartup.h"
#include "metadata/cgimageproperties.h"

#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace fuzz {

namespace {

// Owned here. It is null until initialize() runs, which makes it the guard against a second setup,
// and the exit handler resets it.
QTemporaryDir *s_home = nullptr;

// "Could not read “name”: reason" with a reason.
bool namesACause(const QString &message)
{
    // The last ": " counts, so "Could not read x: bad" passes, while "Could not read x: " or a
    // message starting with ": " fails.
    const qsizetype colon = message.lastIndexOf(QLatin1String(": "));
    return colon > 0 && !message.mid(colon + 2).trimmed().isEmpty();
}

} // namespace

void initialize()
{
    if (s_home)
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Decoders and the metadata library report damaged files on the console; thousands of inputs
    // a second would drown the fuzzer's own output.
    qputenv("QT_LOGGING_RULES", "*=false");
    s_home = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/glarvin-fuzz-XXXXXX"));
    if (!s_home->isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        std::exit(2);
    }
    const QString home = s_home->path();
    for (const char *folder : {"config", "data", "cache", "state", "runtime", "work"})
        QDir(home).mkpath(QString::fromLatin1(folder));
    // Set before the application is created below, so code that reads these variables at startup
    // already sees the private folders.
    qputenv("HOME", QFile::encodeName(home));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral("/config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home + QStringLiteral("/data")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home + QStringLiteral("/cache")));
    qputenv("XDG_STATE_HOME", QFile::encodeName(home + QStringLiteral("/state")));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home + QStringLiteral("/runtime")));
    // QTemporaryDir removes its folder when deleted, so the temporary home goes away at a normal
    // exit.
    std::atexit([] {
        delete s_home;
        s_home = nullptr;
    });
    // Lives as long as the process. Qt gets arguments of its own: it would take options out of
    // the ones libFuzzer reads after this.
    static int qtArgc = 1;
    static char name[] = "glarvin-fuzz";
    static char *qtArgv[] = {name, nullptr};
    new QGuiApplication(qtArgc, qtArgv);
    imaging::initialize();
}

QString workFolder()
{
    return s_home->path() + QStringLiteral("/work");
}

void require(bool condition, const char *what)
{
    if (condition)
        return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

std::shared_ptr<CGImage> readPhoto(const std::shared_ptr<CGImageSource> &source)
{
    if (!source) {
        require(namesACause(CGImageSource::OpenFailureMessage()), "a refused file names no cause");
        return nullptr;
    }
    const qint32 count = source->Count();
    require(count >= 0, "negative image count");
    source->Format();
    source->Properties();
    // At most four images' properties are read, so a file claiming 10 images costs indices 0 to 3
    // only.
    for (qint32 index = 0; index < std::min(count, 4); ++index)
        source->ImageProperties(index);
    // Index count is one past the last image.
    require(source->ImageProperties(count) == nullptr, "properties past the last image");

    std::shared_ptr<CGImage> image = count > 0 ? source->Image(0) : nullptr;
    if (image) {
        // Widened before multiplying, since 70000 × 70000 would overflow 32 bits.
        const qint64 pixels = qint64(image->Width()) * image->Height();
        require(image->Width() > 0 && image->Height() > 0, "an image without pixels");
        require(pixels <= containercheck::kMaxPixels, "an image over the pixel cap");
        try {
            // Turning may swap width and height, but their product must stay the same.
            const std::shared_ptr<CGImage> upright = image->ApplyOrientation();
            require(upright && qint64(upright->Width()) * upright->Height() == pixels,
                    "turning upright changed the pixel count");
        } catch (const std::bad_alloc &) {
            // The photo loader treats a photo it has no memory to turn as unreadable.
        }
    } else if (count > 0) {
        // A source that claims images but decodes none must say why.
        require(namesACause(source->FailureMessage()), "a failed decode names no cause");
    }
    // A null thumbnail is allowed for either request, but any thumbnail given must have pixels and
    // a longer side within the 160 or 64 asked for.
    for (const auto &[size, always] : {std::pair{160, false}, std::pair{64, true}}) {
        if (const std::shared_ptr<CGImage> thumbnail = source->Thumbnail(0, size, always)) {
            require(thumbnail->Width() > 0 && thumbnail->Height() > 0, "an empty thumbnail");
            require(std::max(thumbnail->Width(), thumbnail->Height()) <= size,
                    "a thumbnail larger than asked for");
        }
    }
    return image;
}

} // namespace fuzz
