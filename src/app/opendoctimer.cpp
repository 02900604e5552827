/*
 * Hands the files collected while the one-shot timer was armed to the application together when it
 * fires.
 */
#include "opendoctimer.h"

#include "app/appkit2011.h"
#include "app/application.h"

#include "framework/guard.h"

OpenDocTimer::OpenDocTimer()
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { guarded([this] { Action(); }); });
}

void OpenDocTimer::Action()
{
    shell::FileItemList batch;
    batch.swap(imageArray);
    shell::application()._OpenTheseDocuments(batch);
}
