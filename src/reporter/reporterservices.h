#pragma once

#include "app/services.h"

// The error reporter as the application shell reaches it.
namespace reporter {

// Services with only the error reporter filled in: each call makes a StreamlinedErrorReporter on
// the spot (its state is class-level).
shell::Services services();
// Installs them in place of the shell's stand-in reporter; the other services stay as they are.
void install();

} // namespace reporter
