#pragma once

#include <QString>

#include <functional>

// Module-level state that must go when the event loop has ended, while the application object and
// Qt still exist: releaseAll() runs the registered releases in the order they were registered
// (declaration order of the modules), each once. main() calls it right after the loop.
namespace moduleState {

// Registers a release under a name; a second registration of the same name is ignored.
void atProgramEnd(const QString &name, std::function<void()> release);
void releaseAll();

} // namespace moduleState
