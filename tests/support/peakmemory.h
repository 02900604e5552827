#pragma once

#include <QtGlobal>

#include <functional>

namespace testenv {

// How far the resident memory of a child process rises while it does `work`, in bytes: its peak,
// set back to what it holds before, when the work is done. The child first does `warmUp`, which
// brings in the code the work runs (pages this process has that a child maps again) and little
// memory, does nothing else and ends, so the figure is the work's alone and this process is left
// as it was. -1 when it cannot be measured.
qint64 peakGrowthOf(const std::function<void()> &warmUp, const std::function<void()> &work);

} // namespace testenv
