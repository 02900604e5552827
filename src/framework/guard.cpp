/*
 * Routes exceptions caught by the guarded wrappers to the single installed hook. reportException
 * sends each exception to deliver on the main thread, either directly or queued through the
 * application's event loop. deliver copies the hook under s_mutex, wraps foreign exceptions into
 * RuntimeException, and falls back to logging. The thread-local s_depth marks a delivery in
 * progress, so an exception reported while the hook runs is logged rather than delivered again.
 */
#include "guard.h"

#include <QCoreApplication>
#include <QThread>
#include <QtDebug>

#include <mutex>

namespace framework {

namespace {

std::mutex s_mutex;
// Read and swapped only while s_mutex is held.
UnhandledExceptionHook s_hook;
thread_local int s_depth = 0;

void logException(const RuntimeException &e, const char *why)
{
    qCritical().noquote() << why << e.Type() << e.ErrorNumber() << e.Message();
    for (const QString &line : e.Stack())
        qCritical().noquote() << "    " << line;
}

void deliver(std::exception_ptr error) noexcept
{
    if (s_depth > 0) {
        // The hook itself raised (or is being re-entered from a nested guard inside it).
        try {
            std::rethrow_exception(error);
        } catch (const RuntimeException &e) {
            logException(e, "Exception inside the unhandled-exception handler:");
        } catch (const std::exception &e) {
            qCritical() << "Exception inside the unhandled-exception handler:" << e.what();
        } catch (...) {
            qCritical() << "Unknown exception inside the unhandled-exception handler";
        }
        return;
    }
    UnhandledExceptionHook hook;
    {
        std::lock_guard lock(s_mutex);
        // Copied under the lock and called outside it, so the hook may itself call
        // setUnhandledExceptionHook without deadlocking.
        hook = s_hook;
    }
    // Our exceptions go to the hook as they were raised; others wrapped into one.
    const auto handle = [&hook](RuntimeException &e) {
        if (hook && hook(e))
            return;
        logException(e, "Unhandled exception:");
        // Exits with status 1 only when a hook exists and declined; with no hook the exception is
        // just logged.
        if (hook && QCoreApplication::instance())
            QCoreApplication::exit(1);
    };
    // Raised before the hook runs, so any exception reported during it, even from a nested event
    // loop, takes the logging branch above.
    ++s_depth;
    try {
        try {
            std::rethrow_exception(error);
        } catch (RuntimeException &e) {
            handle(e);
        } catch (const std::exception &e) {
            RuntimeException wrapped(QString::fromLocal8Bit(e.what()));
            handle(wrapped);
        } catch (...) {
            RuntimeException wrapped(QStringLiteral("Unknown exception"));
            handle(wrapped);
        }
    } catch (const std::exception &e) {
        qCritical() << "Exception inside the unhandled-exception handler:" << e.what();
    } catch (...) {
        qCritical() << "Unknown exception inside the unhandled-exception handler";
    }
    --s_depth;
}

} // namespace

UnhandledExceptionHook setUnhandledExceptionHook(UnhandledExceptionHook hook)
{
    std::lock_guard lock(s_mutex);
    // The swap leaves the previous hook in the parameter, which is then returned.
    std::swap(s_hook, hook);
    return hook;
}

void reportException(std::exception_ptr error) noexcept
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        deliver(error);
        return;
    }
    try {
        // The exception_ptr is captured by value, which keeps the exception alive until the queued
        // call runs on the main thread.
        QMetaObject::invokeMethod(
            app, [error] { deliver(error); }, Qt::QueuedConnection);
    } catch (...) {
        qCritical() << "Could not deliver an exception from a worker thread";
    }
}

} // namespace framework
