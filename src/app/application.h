#pragma once

class AppKit2011;

namespace shell {

// The registered application object; raises NilObjectException before one is registered.
AppKit2011 &application();
AppKit2011 *applicationOrNull();
void registerApplication(AppKit2011 *application);

} // namespace shell
