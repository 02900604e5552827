#pragma once

#include "app/services.h"

// The self-install offer as the application shell reaches it.
namespace install {

// Services with only the self-install window filled in.
shell::Services services();
// Installs them in place of the shell's stand-in; the other services stay as they are.
void installServices();

} // namespace install
