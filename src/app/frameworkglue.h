#pragma once

#include <QStringList>

class AppKit2011;
class SingleInstance;

// Connects the desktop's events to the application object's handlers: menu choices and enabling,
// activation (debounced, so focus moving between our own windows is no activation), the files and
// reopen requests of later launches, a polite SIGTERM as a normal quit.
namespace frameworkglue {

void install(AppKit2011 &app, SingleInstance &instance);

// The launch's files go to the application as one request, held until its Open has run; URLs are
// handed over as get-URL events once it has.
void deliverLaunchArguments(AppKit2011 &app, const QStringList &arguments);

// With GLARVIN_DUMP_MENUS=<file>: writes the menu tree there and quits.
void dumpMenusIfAsked(AppKit2011 &app);

} // namespace frameworkglue
