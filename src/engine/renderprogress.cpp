/*
 * Keeps the single installed RenderProgress in a process-wide slot made on first use; installed
 * reads it, install swaps it and returns the previous one.
 */
#include "renderprogress.h"

#include "framework/servicehook.h"

namespace {

framework::ServiceSlot<RenderProgress> &slot()
{
    static framework::ServiceSlot<RenderProgress> s_slot;
    return s_slot;
}

} // namespace

std::shared_ptr<RenderProgress> RenderProgress::installed()
{
    return slot().get();
}

std::shared_ptr<RenderProgress> RenderProgress::install(std::shared_ptr<RenderProgress> reporter)
{
    return slot().exchange(std::move(reporter));
}
