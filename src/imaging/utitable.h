#pragma once

#include <QString>
#include <QStringList>

// Our table of uniform type identifiers: for each known type its identifier ("public.jpeg"), an
// English description, its file-name extensions (the first is the preferred one), its
// four-character type code and its MIME type. A tag that no known type claims gets a stable "dyn."
// identifier that carries the tag, has no description, and gives the tag back as its preferred tag
// of that class. Lookups by extension ignore letter case. Read-only after start; safe from any
// thread.
namespace uti {

// The texts of the tag classes and of the most general data type.
inline constexpr const char *kFilenameExtensionClass = "public.filename-extension";
inline constexpr const char *kOSTypeClass = "com.apple.ostype";
inline constexpr const char *kMIMETypeClass = "public.mime-type";
inline constexpr const char *kDataType = "public.data";

// The preferred identifier for a tag of a class; "dyn." identifiers for unknown tags. Empty for an
// unknown tag class.
QString preferredIdentifierForTag(const QString &tagClass, const QString &tag);
// The description; empty for an unknown or "dyn." identifier.
QString description(const QString &identifier);
// The preferred tag of a class (extension, type code or MIME type); empty when there is none.
QString preferredTag(const QString &identifier, const QString &tagClass);
// Every file-name extension of a known type, preferred first.
QStringList extensions(const QString &identifier);
// Whether the identifier is in our table (a "dyn." identifier is not).
bool isKnown(const QString &identifier);

} // namespace uti
