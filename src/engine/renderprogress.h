#pragma once

#include <QString>

#include <memory>

// What a full render tells about its progress, to whoever shows it. The engine knows nothing of
// windows: the application installs the reporter that drives its progress sheet at start-up, and
// tests install recorders. Without an installed reporter a render reports to nobody.
class RenderProgress
{
public:
    virtual ~RenderProgress() = default;

    // A render begins: show message at step 0 of steps, attached to the main window. On the
    // engine's thread.
    virtual void begin(const QString &message, int steps) = 0;
    // One step of the render is done; show message. On the render's worker thread.
    virtual void advance(const QString &message) = 0;
    // Takes the progress display away. The engine calls it only when nobody receives the render's
    // outcome; otherwise the receiver closes the display itself. On the engine's thread.
    virtual void close() = 0;

    // The reporter every render uses, read when a render starts; nil when none is installed.
    static std::shared_ptr<RenderProgress> installed();
    // Installs a reporter (nil removes it) and returns the previous one. Safe from any thread.
    static std::shared_ptr<RenderProgress> install(std::shared_ptr<RenderProgress> reporter);
};
