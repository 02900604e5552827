/*
 * Holds named releases in registration order; a name already listed is skipped, and releaseAll
 * runs each once through guarded.
 */
#include "modulestate.h"

#include "framework/guard.h"

#include <utility>
#include <vector>

namespace moduleState {

namespace {

std::vector<std::pair<QString, std::function<void()>>> &releases()
{
    static std::vector<std::pair<QString, std::function<void()>>> s_releases;
    return s_releases;
}

} // namespace

void atProgramEnd(const QString &name, std::function<void()> release)
{
    for (const auto &entry : releases()) {
        if (entry.first == name)
            return;
    }
    releases().emplace_back(name, std::move(release));
}

void releaseAll()
{
    // Emptied before anything runs, so a release that registers anew lands in a fresh list, not in
    // this pass.
    auto pending = std::exchange(releases(), {});
    for (auto &entry : pending)
        guarded(entry.second);
}

} // namespace moduleState
