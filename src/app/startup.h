#pragma once

// Entry of the program: sets up the application, runs the event loop and releases module-level
// state after it ends. Returns the process exit status.
int _Main(int argc, char **argv);
