#pragma once

#include <QFuture>
#include <QPromise>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace framework {

// Starts work on a new thread of its own. False when the system could not start one (no room for
// its stack under an address-space limit, no more threads for this user, no memory for its state):
// work does not run then, and the caller runs it itself or reports that it could not.
//
// Qt's pool (QtConcurrent::run) cannot tell: its QThread::start only warns when the thread does
// not start, and the task is left with a thread that never runs.
//
// When the application object is destroyed it waits for the threads still running, as it waits for
// Qt's pool.
bool startOwnThread(std::function<void()> work);

// The future of work run on a thread of its own, as QtConcurrent::run gives it (an exception work
// throws is rethrown by the future's result), or nothing when no thread could start.
template<typename Work>
auto runOnOwnThread(Work work) -> std::optional<QFuture<std::invoke_result_t<Work>>>
{
    using T = std::invoke_result_t<Work>;
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    const bool started = startOwnThread([promise, work = std::move(work)]() mutable {
        try {
            if constexpr (std::is_void_v<T>)
                work();
            else
                promise->addResult(work());
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    if (!started)
        return std::nullopt;
    return future;
}

} // namespace framework
