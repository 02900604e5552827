#pragma once

#include "engine/photofusionengine.h"
#include "framework/heappolicy.h"
#include "imaging/cgimage.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>
#include <QImageReader>
#include <QString>

#include <cstdio>
#include <memory>
#include <vector>

namespace bench {

// Headless, whatever the session: the render shows its progress sheet offscreen.
inline void useOffscreenPlatform()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

inline QImage readPhoto(const QString &path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull())
        std::fprintf(
            stderr, "cannot read %s: %s\n", qPrintable(path), qPrintable(reader.errorString()));
    return image;
}

// Runs the engine's full render and waits for its picture (null on failure); receiverBytesPerPixel
// is what the caller will hold beside the picture (PhotoFusionEngine::Process).
inline QImage render(PhotoFusionEngine &engine, double receiverBytesPerPixel = 0.0)
{
    QImage result;
    QEventLoop loop;
    const auto done =
        QObject::connect(&engine, &PhotoFusionEngine::ProcessingComplete, [&](const QImage &r) {
            result = r;
            loop.quit();
        });
    const auto failed = QObject::connect(
        &engine, &PhotoFusionEngine::ProcessingFailed, [&](const RuntimeException &e) {
            std::fprintf(stderr, "render failed: %s\n", e.what());
            loop.quit();
        });
    engine.Process(receiverBytesPerPixel);
    loop.exec();
    QObject::disconnect(done);
    QObject::disconnect(failed);
    return result;
}

} // namespace bench
