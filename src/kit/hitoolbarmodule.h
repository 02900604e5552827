#pragma once

#include "kit/toolbarservice.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <cstdint>

class HIToolbar;

// The bridge between the toolbar service's events and the HIToolbar objects: the registry of live
// toolbars (a toolbar reference, the user data of every toolbar handler, finds its object again),
// the four event handlers, and the four-character-code helpers. GUI thread only.
//
// Every handler answers 0 when it handled the event and -9874 (not handled) otherwise, which
// leaves the event to the service's own handling.
namespace HIToolbarModule {

// The registry. Entries are told apart by Handle(); a toolbar is in it at most once. It does not
// own its toolbars: a toolbar leaves it in Destroy, which its destructor calls.
void Append(HIToolbar *toolbar);
void Remove(HIToolbar *toolbar);
int32_t IndexOf(const HIToolbar *toolbar);
HIToolbar *FindToolbar(int32_t handle);

// ("tbar", 1): appends the toolbar's default set (its DefaultItems event) to the event's array.
int32_t GetDefaultIdentifiers(void *callRef, ToolbarService::Event *event, int32_t userData);
// ("tbar", 2): appends the registered identifiers, in registration order.
int32_t GetAllowedIdentifiers(void *callRef, ToolbarService::Event *event, int32_t userData);
// ("tbar", 3): makes the item for the wanted identifier through the toolbar's ItemCreated.
int32_t CreateToolbarItem(void *callRef, ToolbarService::Event *event, int32_t userData);
// ("tbar", 5 to 9): the toolbar's change events; ("tbit", 8): a click on an item.
int32_t ToolbarDelegate(void *callRef, ToolbarService::Event *event, int32_t userData);

// The characters of text from last to first.
QString Reverse(const QString &text);
// A code's characters in the order a 32-bit code value lies in memory on this (little-endian)
// processor: reversed.
QString SmartReverse(const QString &code);
// The 32-bit value of a four-character code, the first character in the most significant byte.
// A code shorter than four characters is padded with spaces, a longer one cut after four;
// characters are taken as Mac Roman bytes ('?' for one it lacks).
uint32_t OSTypeToUInt32(const QString &code);
// The event type list the service takes: 8 bytes per (class, kind), the class written as its four
// characters reversed (SmartReverse), the kind as a 32-bit integer in the processor's byte order.
QByteArray eventTypeList(const QList<QPair<QString, uint32_t>> &entries);
// A 32-bit code value read back as text: written in the processor's byte order, read as four
// characters and reversed.
QString codeText(uint32_t value);

} // namespace HIToolbarModule
