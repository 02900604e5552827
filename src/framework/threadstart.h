#pragma once

#include <exception>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

namespace framework {

// Starts `thread` (empty, not joinable) running f(args...), as std::thread's constructor does, and
// returns nullptr; or, when the system could not start it, returns why and leaves `thread` empty:
// std::system_error when it has no room for the thread's stack or allows no more tasks (a limit
// on processes or threads, a group's pids.max), std::bad_alloc when there is no memory for the
// thread's state. Every std::thread of the program starts through here, so that a start that
// fails either way is a failure its caller handles, never an exception that leaves work half
// started.
template<typename... Args> std::exception_ptr startThread(std::thread &thread, Args &&...args)
{
    try {
        thread = std::thread(std::forward<Args>(args)...);
        return nullptr;
    } catch (const std::system_error &) {
        return std::current_exception();
    } catch (const std::bad_alloc &) {
        return std::current_exception();
    }
}

} // namespace framework
