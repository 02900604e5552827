#pragma once

#include "app/shellbridge.h"

#include <QObject>
#include <QTimer>

// Collects the documents of one open request and hands them on together: every added file re-arms
// a one-shot timer of 1 ms, so files delivered one after the other before the event loop turns
// again go out in one batch.
class OpenDocTimer : public QObject
{
    Q_OBJECT
public:
    OpenDocTimer();

    void setPeriod(int milliseconds) { m_timer.setInterval(milliseconds); }
    // Arms the timer to fire once.
    void arm() { m_timer.start(); }
    bool armed() const { return m_timer.isActive(); }

    void addImageFile(const shell::FileItem &file) { imageArray.push_back(file); }

    // Hands the collected files to the application object and starts a new batch. The batch is
    // taken out first, so files of a batch whose handler raised are not handed on a second time.
    void Action();

    shell::FileItemList imageArray;

private:
    QTimer m_timer;
};
