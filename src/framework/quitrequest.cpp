#include "quitrequest.h"

#include <atomic>

namespace framework {

namespace {

// Written by a signal handler: a lock-free atomic needs no lock the handler could find taken.
std::atomic<bool> s_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

} // namespace

bool quitRequested()
{
    return s_requested.load();
}

void setQuitRequested(bool requested)
{
    s_requested.store(requested);
}

} // namespace framework
