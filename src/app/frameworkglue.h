#pragma once

#include <QStringList>

#include <functional>

class AppKit2011;
class SingleInstance;

// Connects the desktop's events to the application object's handlers: menu choices and enabling,
// activation (debounced, so focus moving between our own windows is no activation), the files and
// reopen requests of later launches, a polite SIGTERM as a normal quit.
namespace frameworkglue {

void install(AppKit2011 &app, SingleInstance &instance);

// SIGTERM from now on runs `polite` on the GUI thread (replacing the one given before). When the
// GUI thread has not taken a SIGTERM up within five seconds, or a second one comes first, the
// process ends by the signal as if it did not handle it: a hung program still ends. Needs the
// application object.
void handleTerminate(std::function<void()> polite);

// The launch's files go to the application as one request, held until its Open has run; URLs are
// handed over as get-URL events once it has.
void deliverLaunchArguments(AppKit2011 &app, const QStringList &arguments);

// With GLARVIN_DUMP_MENUS=<file>: writes the menu tree there and quits.
void dumpMenusIfAsked(AppKit2011 &app);

} // namespace frameworkglue
