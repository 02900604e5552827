#pragma once

#include <memory>

class MenuItem;

// Entry of the program: installs the exception helper, makes the Qt application, hands the launch
// over to a Glarvin already running (and returns 0), else starts up, runs the event loop and
// releases module-level state after it ends. Returns the process exit status.
int _Main(int argc, char **argv);

// Start-up inside the framework's initialisation: file types, the application object with its menu
// bar, the menu bindings.
void _Startup();
// Builds the three image file-type lists, in order.
void _InitFileTypes();
// Makes and registers the application object and installs its menu bar.
void _NewAppInstance();
// Binds the application's seventeen menu-item names to their handlers.
void _ApplicationAddMenuHandlers();

// Items of the application's current menu bar, found by name; NilObjectException without an
// application object or menu bar.
std::shared_ptr<MenuItem> HelpWelcomeWindow();
std::shared_ptr<MenuItem> EditClear();
std::shared_ptr<MenuItem> UntitledSeparator5();
std::shared_ptr<MenuItem> FileEditInJolliveraPhotos();
