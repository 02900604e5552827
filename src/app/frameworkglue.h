#pragma once

#include <QStringList>

#include <functional>

class AppKit2011;
class SingleInstance;

// Connects the desktop's events to the application object's handlers: menu choices and enabling,
// activation (debounced, so focus moving between our own windows is no activation), the files and
// reopen requests of later launches, the signals of a logout, a closed terminal and Ctrl+C as a
// normal quit.
namespace frameworkglue {

void install(AppKit2011 &app, SingleInstance &instance);

// SIGTERM, SIGHUP and SIGINT from now on run `polite` on the GUI thread (replacing the one given
// before, and forgetting any signal taken up before); one of them that whoever started the program
// set to be ignored stays ignored. `polite` answers whether a quit is under way after it (False
// when the quit was cancelled). When the GUI thread has not taken such a signal up within five
// seconds, or the same signal comes again first, the process ends by it as if it did not handle
// it: a hung program still ends. Another of them before it is taken up joins the same quit.
// Once a quit is under way (taken up, or asked for otherwise: framework::quitRequested), a further
// signal ends the process by its own action unless the quit ends within five seconds, and one more
// ends it at once; a different signal within five seconds of the one that started the quit (a
// logout's SIGHUP after its SIGTERM) joins it. Whenever a signal ends the process so, the log
// first receives the line of every framework::EndingNote standing (a save cut short). Needs the
// application object.
void handleTerminate(std::function<bool()> polite);

// The launch's files go to the application as one request, held until its Open has run; URLs are
// handed over as get-URL events once it has.
void deliverLaunchArguments(AppKit2011 &app, const QStringList &arguments);

// With GLARVIN_DUMP_MENUS=<file>: writes the menu tree there and quits.
void dumpMenusIfAsked(AppKit2011 &app);

} // namespace frameworkglue
