#pragma once

// Installs the main document window as the shell's main window (File > New, opened documents,
// the choose-photos sheet, the welcome window's actions reach it) and as the window progress
// sheets attach to.
namespace document {

void install();

} // namespace document
