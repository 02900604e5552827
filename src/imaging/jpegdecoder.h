#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// JPEG reading straight into the picture the program keeps: libjpeg writes each decoded row into
// the picture's own scan line as 32-bit pixels, so there is no row-by-row conversion and no copy.
// It gives exactly the picture Qt's JPEG reader gives for the files it takes (the same accurate
// integer transform and smooth chroma upsampling, the same colour space, density and format), and
// takes only the files for which that holds: 8-bit colour (YCbCr or RGB) or grey JPEGs, baseline,
// extended or progressive, whole, also with harmless oddities libjpeg warns about (stray bytes
// between header segments, an odd scan header, an unknown JFIF version), whose pixels it decodes
// all the same. Every other file (CMYK, YCCK, with comments or a profile in several pieces) is
// left to Qt's reader, but only after its picture data was checked for damage, which Qt's reader
// would give as flat grey rows without a word.
namespace jpegdecoder {

// Why decode() refused a file: either its picture data is damaged, or scans of it never came, so
// part of the picture was never sent. The file must be refused either way, not read another way.
struct Refusal
{
    // libjpeg's words for the damage it found in the picture data ("Corrupt JPEG data: premature
    // end of data segment", "Inconsistent progression sequence...").
    QString damage;
    // What the file lacks, a phrase that completes "Could not read “file”: ...": a progressive
    // file that never sends some coefficients (a scan lost, or a script that leaves bands out),
    // a sequential one with no scan of a colour component. Not called damage: nothing shows
    // whether the scans were lost or never written.
    QString missing;

    bool isEmpty() const { return damage.isEmpty() && missing.isEmpty(); }
};

// The picture of the JPEG at `path`, or of `bytes` when the path is empty: RGB32 for colour files,
// Grayscale8 for grey ones, with the colour space of an embedded ICC profile and the density of the
// JFIF header. Null when this decoder does not take the file (see above), when it has more than
// `maxPixels` pixels (unchecked: the caller refuses such a file), or when the memory cannot be
// had; the caller then reads it another way, unless *refusal (when given) is set: then the file
// must be refused for it. Any thread.
QImage decode(const QString &path, const QByteArray &bytes, qint64 maxPixels,
              Refusal *refusal = nullptr);

// Whether libjpeg's words for a warning, as another user of libjpeg passes them on (libtiff's JPEG
// codec), say that the picture data is damaged: they begin as the words of a warning decode()
// refuses a file for, up to the first value the warning fills in ("Corrupt JPEG data: ").
bool isDamageWarning(const char *text);

// libjpeg's words for the first damage in one strip or tile of a JPEG-compressed TIFF (or what of
// its picture never came, as Refusal::missing says it), judged by every warning libjpeg gives and
// by the rule decode() judges a JPEG file by: oddities before the picture data (stray bytes before
// a scan header, an odd scan header) are no damage. `piece` is a JPEG stream that may take its
// tables from `tables` (the file's JPEGTables, a stream of tables only; empty when there are none).
// Empty when the data is whole, when libjpeg cannot read the stream at all (libtiff then fails on
// it too), or when its frame claims more than `maxPixels` (libtiff refuses a piece larger than the
// strip or tile). Any thread.
QString pieceDamage(const QByteArray &tables, const QByteArray &piece, qint64 maxPixels);

} // namespace jpegdecoder
