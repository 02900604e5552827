#pragma once

#include "framework/date.h"
#include "platform/cfdictionary.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

class Collection;

// Typed reads and writes of single entries, shared by the property dictionary and its groups.
//
// Reads take a borrowed value and never raise: a missing value, or one of another kind than the
// field's (a number where a text belongs, a text under a list key), reads as the field's empty
// value: "", 0, False or nil. Writes fetch their key by constant name and hand the dictionary a new
// object, which it keeps its own reference to.
namespace metadata {

// The system string constant of that symbol name, as a key. Raises the lookup's RuntimeException
// ("No such Const as ...") for a name the system does not know.
std::shared_ptr<CFString> constantKey(const char *name);
// The value under the key that the system constant of that name holds, borrowed; nullptr when
// the system has no such constant or the dictionary no such key (never raises).
CFTypeRef byName(const CFDictionary &dictionary, const char *constantName);
// A key made from literal text.
std::shared_ptr<CFString> textKey(const char *text);

// The raw reference a wrapper in a variant holds; nullptr for nil and for native values.
CFTypeRef referenceIn(const Variant &value);
// Replaces a wrapper in the variant by the native value of its object (text, number, Boolean,
// date, bytes, Dictionary or Collection); a native value is left alone.
void makeNative(Variant &value);

bool isString(CFTypeRef value);
bool isNumber(CFTypeRef value);
bool isArray(CFTypeRef value);
bool isDictionary(CFTypeRef value);

QString textOf(CFTypeRef value);
// The text of a value that files hold as text or as a list of texts (repeatable IPTC data sets):
// the list's texts joined by ", "; empty for other values.
QString textOrListOf(CFTypeRef value);
QByteArray bytesOf(CFTypeRef value);
qint32 integerOf(CFTypeRef value);
float singleOf(CFTypeRef value);
bool booleanOf(CFTypeRef value);
std::shared_ptr<Collection> listOf(CFTypeRef value);
// A metadata date text read into a date; nil for anything but a string, and for a date of year 0
// (an unset camera clock writes all zeros).
std::optional<Date> dateOf(CFTypeRef value);

void setText(CFDictionary &dictionary, const char *constantName, const QString &text);
void setInteger(CFDictionary &dictionary, const char *constantName, qint32 value);
void setSingle(CFDictionary &dictionary, const char *constantName, float value);
void setBoolean(CFDictionary &dictionary, const char *constantName, bool value);
// Stores the bytes as they are; empty bytes remove the entry.
void setBytes(CFDictionary &dictionary, const char *constantName, const QByteArray &bytes);
// Stores an array of the items; a nil list stores an empty array.
void setList(CFDictionary &dictionary, const char *constantName,
             const std::shared_ptr<Collection> &items);
// Stores the metadata date text of the date; NilObjectException for a nil date, storing nothing.
void setDate(CFDictionary &dictionary, const char *constantName, const std::optional<Date> &date);

} // namespace metadata
