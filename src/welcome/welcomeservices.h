#pragma once

// Installs the welcome window as the shell's welcome window (shown at start-up, on a later
// activation with no window open, by Help > Welcome Window and Help > Getting Started Tutorial)
// and the promotion pop-over as the one the main window's upgrade item shows.
namespace welcome {

void install();

} // namespace welcome
