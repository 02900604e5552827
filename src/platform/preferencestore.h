#pragma once

// The per-user preference store: one domain per application id, kept in memory and written to
// $XDG_CONFIG_HOME/<application id>.plist (an XML property list, mode 0600) only when the domain is
// synchronised. A domain is read from its file on first use; a file that cannot be read (damaged,
// truncated, larger than 8 MB, not a property list) gives an empty domain and a line in the system
// log, and stays as it is until the next synchronisation, which first keeps it aside as
// "<file>.unreadable" (then "-2", "-3", ...) and then writes the domain. Safe from any thread.

#include "os/cfruntime.h"
#include "os/cfstrings.h"

#include <QString>

// A new copy of the value under key (the caller owns it and may change it); nullptr when absent.
CFTypeRef CFPreferencesCopyAppValue(CFStringRef key, CFStringRef applicationID);
// Stores a copy of value (later changes to value do not reach the store) or, for nullptr, removes
// the key. Values that a property list cannot hold (URLs, bundles, images, dates beyond four-digit
// years) are refused with a line in the system log.
void CFPreferencesSetAppValue(CFStringRef key, CFTypeRef value, CFStringRef applicationID);
// Writes the domain's file when it has changes since it was read or last written. True when the
// file holds the domain afterwards; false, with the cause in the system log ("File too large",
// "No space left on device"), when it does not, and then the old file is as it was.
bool CFPreferencesAppSynchronize(CFStringRef applicationID);

namespace preferencestore {

// The file of a domain.
QString domainFile(const QString &applicationID);
// Forgets every domain without writing it, so the next use reads the files again (tests that move
// $XDG_CONFIG_HOME).
void forgetAll();

} // namespace preferencestore
