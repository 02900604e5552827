#pragma once

// Installs the welcome window as the shell's welcome window (shown at start-up, on a later
// activation with no window open, by Help > Welcome Window and Help > Getting Started Tutorial)
// and the closing of the promotion pop-over, which the main window asks for when it becomes active.
namespace welcome {

void install();

} // namespace welcome
