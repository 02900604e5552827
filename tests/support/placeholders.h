#pragma once

#include "app/services.h"

// Stand-ins for the main document window, the welcome window, the error reporter and the
// self-install offer, for tests that run the application shell without the real components. They
// are small but real: the main window lists the files it is given (and logs them), the welcome
// window offers two actions, the reporter logs and shows one dialog, the install check answers
// False. Install them with shell::setServices(placeholders::services()).
namespace placeholders {

shell::Services services();

} // namespace placeholders
