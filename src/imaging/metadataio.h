#pragma once

#include "framework/result.h"

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QVariantMap>

// Reads and writes the camera metadata of image files (EXIF, IPTC, XMP, GPS, JFIF).
//
// The property tree has the shape the rest of the program reads: top-level entries ("Orientation",
// "DPIWidth", ...) and one nested map per group ("{TIFF}", "{Exif}", "{ExifAux}", "{IPTC}",
// "{GPS}",
// "{JFIF}"), with the usual key texts. Values keep their kinds: int for integer codes, qlonglong
// for unsigned 32-bit values above INT_MAX, double for rationals, QString for text, QVariantList
// for lists, QByteArray for binary data such as the maker note.
//
// Tags without a typed field are not dropped: the complete EXIF, IPTC and XMP blocks travel along
// under kRawKey (a map of QByteArray blocks), and a write starts from them. So a photo read and
// written again keeps every tag its camera wrote, maker notes included, while the typed entries,
// which callers may have edited, win where they differ from what the blocks say.
//
// All functions are safe on untrusted input: every metadata error is caught and reported as "no
// metadata" (or a false result), never as an exception. Files are always opened through a local
// file handle, never by a name the metadata library could take for a URL or for standard input.
namespace metadataio {

// Key of the top-level entry that holds the complete metadata blocks.
inline constexpr const char *kRawKey = "{RawMetadata}";

// The metadata of the file at a local path, or of an encoded file in memory; empty when there is
// none or it cannot be read. Pixel facts (size, depth, colour model) are not read here.
QVariantMap readFile(const QString &path);
QVariantMap readBytes(const QByteArray &encodedFile);

// Writes properties into an encoded image file held in memory (JPEG, TIFF, PNG or WebP) and returns
// the new bytes; the pixel-size entries are set to pixelSize and the orientation to the one in the
// properties. Fails, with the reason, when the format takes no metadata or the write fails.
//
// What is written describes the new file, not the one the metadata came from: tags of the source's
// container (strips, sub-images, DNG and sensor tags, the embedded colour profile, IPTC and XMP
// blocks held in TIFF tags) are left out; the colour space says sRGB, which the pixels are; a key
// or group removed from the properties is removed from the file; the source's EXIF thumbnail is
// replaced by `thumbnail` (a small JPEG of the new pixels) in a JPEG and dropped elsewhere. The
// JPEG comment the source carried is kept in a JPEG.
framework::Result<QByteArray> write(const QByteArray &encodedFile, const QVariantMap &properties,
                                    QSize pixelSize, const QByteArray &thumbnail = {});

// The same into the TIFF file at a local path, rewritten in place: the metadata library reads the
// file from the disk and holds the rewritten file once, where write() holds the file it is given
// and the new one twice more. No thumbnail is written, as write() writes none into a TIFF. The
// caller makes the file durable.
framework::Status writeInFile(const QString &path, const QVariantMap &properties, QSize pixelSize);

// Whether the metadata read from a photo marks its pixels as Adobe RGB the way cameras do when they
// embed no profile: EXIF colour space 0xFFFF (uncalibrated) and the interoperability index "R03".
bool marksAdobeRgb(const QVariantMap &properties);

// The embedded preview with the most pixels whose longer side is at most maxPixelSize (or the
// largest one when none fits), as encoded bytes; empty when the file has none.
QByteArray previewBytes(const QString &path, int maxPixelSize);

} // namespace metadataio
