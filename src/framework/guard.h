#pragma once

#include "framework/exceptions.h"

#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <exception>
#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

// Guarded dispatch: no exception may unwind through Qt's frames. Every entry point of our code
// (slot, timer, event handler, thread body) runs inside guarded(), which catches whatever escapes
// and hands it to the one unhandled-exception hook. The application installs its UnhandledException
// there.
//
// Delivery: the hook always runs on the application's main thread; an exception caught on another
// thread is queued to it (the thread's function has ended by then). The hook gets a
// RuntimeException: one of ours as it was thrown; a std::exception or anything else wrapped into a
// RuntimeException whose message is what() ("Unknown exception" for non-standard ones). The hook
// answers True when it handled the exception. False, or no hook at all, logs the exception
// (qCritical, with its stack); False also quits the application with exit status 1, as the
// framework does with an unhandled exception. An exception escaping the hook itself, or raised
// while the hook runs (say in the nested event loop of its dialog), is logged only, so reports
// never cascade.
namespace framework {

using UnhandledExceptionHook = std::function<bool(RuntimeException &)>;

// Installs the hook and returns the previous one. Empty removes it.
UnhandledExceptionHook setUnhandledExceptionHook(UnhandledExceptionHook hook);

// Hands an exception caught elsewhere to the hook (on the main thread, now or queued).
void reportException(std::exception_ptr error) noexcept;

namespace detail {

template<typename F, typename Tuple, typename Seq> struct PrefixInvocable;
template<typename F, typename Tuple, size_t... I>
struct PrefixInvocable<F, Tuple, std::index_sequence<I...>> :
    std::is_invocable<F &, std::tuple_element_t<I, Tuple>...>
{
};

// Calls f with the longest leading part of args that it accepts (as Qt does for slots that take
// fewer arguments than the signal gives).
template<size_t N, typename F, typename Tuple> void invokePrefix(F &f, Tuple &&args)
{
    if constexpr (PrefixInvocable<F, std::remove_reference_t<Tuple>, std::make_index_sequence<N>>::
                      value) {
        [&]<size_t... I>(std::index_sequence<I...>)
        {
            std::invoke(f, std::get<I>(std::forward<Tuple>(args))...);
        }
        (std::make_index_sequence<N>());
    } else {
        static_assert(N > 0, "the function cannot take the signal's arguments");
        if constexpr (N > 0)
            invokePrefix<N - 1>(f, std::forward<Tuple>(args));
    }
}

} // namespace detail
} // namespace framework

// Runs fn; an escaping exception goes to the hook. True when fn returned normally.
template<typename F> bool guarded(F &&fn) noexcept
{
    try {
        std::forward<F>(fn)();
        return true;
    } catch (...) {
        framework::reportException(std::current_exception());
        return false;
    }
}

// Runs fn and returns its result, or fallback when it raised (the exception goes to the hook).
template<typename T, typename F> T guardedOr(T fallback, F &&fn) noexcept
{
    try {
        return std::forward<F>(fn)();
    } catch (...) {
        framework::reportException(std::current_exception());
        return fallback;
    }
}

// Wraps a function so that every call runs guarded; it may take fewer arguments than it is given.
template<typename F> auto guardedFunction(F fn)
{
    return [fn = std::move(fn)](auto &&...args) mutable {
        guarded([&] {
            framework::detail::invokePrefix<sizeof...(args)>(
                fn, std::forward_as_tuple(std::forward<decltype(args)>(args)...));
        });
    };
}

// QObject::connect with the slot run guarded. fn is a callable or a member function of receiver.
template<typename Sender, typename Signal, typename F>
QMetaObject::Connection guardedConnect(const Sender *sender, Signal signal, const QObject *context,
                                       F fn, Qt::ConnectionType type = Qt::AutoConnection)
{
    return QObject::connect(sender, signal, context, guardedFunction(std::move(fn)), type);
}

template<typename Sender, typename Signal, typename Receiver, typename R, typename... A>
QMetaObject::Connection guardedConnect(const Sender *sender, Signal signal, Receiver *receiver,
                                       R (Receiver::*slot)(A...),
                                       Qt::ConnectionType type = Qt::AutoConnection)
{
    auto call = [receiver, slot](A... args) {
        (receiver->*slot)(std::forward<A>(args)...);
    };
    return QObject::connect(sender, signal, receiver, guardedFunction(std::move(call)), type);
}

template<typename Sender, typename Signal, typename Receiver, typename R, typename... A>
QMetaObject::Connection guardedConnect(const Sender *sender, Signal signal,
                                       const Receiver *receiver, R (Receiver::*slot)(A...) const,
                                       Qt::ConnectionType type = Qt::AutoConnection)
{
    auto call = [receiver, slot](A... args) {
        (receiver->*slot)(std::forward<A>(args)...);
    };
    return QObject::connect(sender, signal, receiver, guardedFunction(std::move(call)), type);
}

// QTimer::singleShot with fn run guarded; nothing runs when context is destroyed first.
template<typename F> void guardedSingleShot(int msec, const QObject *context, F fn)
{
    QTimer::singleShot(msec, context, [fn = std::move(fn)]() mutable { guarded(fn); });
}

// Runs fn guarded in context's thread (queued by default): how workers deliver their events.
template<typename F>
bool guardedInvoke(QObject *context, F fn, Qt::ConnectionType type = Qt::QueuedConnection)
{
    return QMetaObject::invokeMethod(
        context, [fn = std::move(fn)]() mutable { guarded(fn); }, type);
}

// The last net for the application's notify() override:
//     bool notify(QObject *r, QEvent *e) override
//     { return guardedNotify([&] { return QApplication::notify(r, e); }); }
// An exception that escaped an unguarded event handler goes to the hook and the event counts as not
// handled.
template<typename F> bool guardedNotify(F &&notify) noexcept
{
    return guardedOr(false, std::forward<F>(notify));
}
