/*
 * Maps uniform type identifiers to and from file-name extensions, four-character type codes and
 * MIME types, using the fixed kTypes table. index() builds four hash lookups over that table once,
 * on first use, and every public function reads through them. A tag that no row claims becomes a
 * "dyn." identifier carrying the tag in hexadecimal, and preferredTag() reads such an identifier
 * back, so an unknown tag survives a round trip. kindOfClass() turns a tag-class text into the
 * one-letter kind that both directions share. An unrecognised class makes the class-taking
 * functions return an empty string.
 */
#include "utitable.h"

#include <QHash>

#include <vector>

namespace uti {

namespace {

// One row of the table. An empty osType means the row has no type code and is left out of that
// lookup.
struct Type
{
    const char *identifier;
    const char *description;
    const char *extensions; // ";"-separated, preferred first
    const char *osType;
    const char *mime;
};

// Descriptions follow the names the file-type lists use where a list names the type.
const Type kTypes[] = {
    {"public.jpeg", "JPEG image", "jpeg;jpg;jpe;jfif", "JPEG", "image/jpeg"},
    {"public.png", "PNG image", "png", "PNGf", "image/png"},
    {"public.tiff", "TIFF image", "tiff;tif", "TIFF", "image/tiff"},
    {"com.compuserve.gif", "GIF Image", "gif", "GIFf", "image/gif"},
    {"com.microsoft.bmp", "Windows bitmap image", "bmp;dib", "BMPf", "image/bmp"},
    {"public.jpeg-2000", "JPEG 2000 image", "jp2;jpf;jpx;j2k", "jp2 ", "image/jp2"},
    {"com.adobe.pdf", "PDF document", "pdf", "PDF ", "application/pdf"},
    {"com.apple.pict", "PICT image", "pict;pct;pic", "PICT", "image/x-pict"},
    {"com.adobe.photoshop-image",
     "Adobe Photoshop document",
     "psd",
     "8BPS",
     "image/vnd.adobe.photoshop"},
    {"com.sgi.sgi-image", "Silicon Graphics image", "sgi;rgb", ".SGI", "image/x-sgi"},
    {"com.truevision.tga-image", "TGA image", "tga;targa", "TPIC", "image/x-tga"},
    {"com.ilm.openexr-image", "ILM OpenEXR", "exr", "", "image/x-exr"},
    {"public.radiance", "Radiance image", "hdr", "RHDR", "image/vnd.radiance"},
    {"public.fits-image", "FITS image", "fits;fit;fts", "FITS", "image/fits"},
    {"com.apple.macpaint-image", "MacPaint image", "pntg;pnt;mac", "PNTG", "image/x-macpaint"},
    {"public.pbm", "PBM image", "pbm", "PPGM", "image/x-portable-bitmap"},
    {"public.pgm", "PGM image", "pgm", "", "image/x-portable-graymap"},
    {"public.ppm", "PPM image", "ppm", "", "image/x-portable-pixmap"},
    {"public.xbitmap-image", "xBitmap Image", "xbm", "", "image/x-xbitmap"},
    {"public.xpixmap-image", "X pixmap image", "xpm", "", "image/x-xpixmap"},
    {"com.apple.quicktime-image", "QuickTime image", "qtif;qti", "qtif", "image/x-quicktime"},
    {"com.apple.icns", "Apple icon image", "icns", "icns", "image/x-icns"},
    {"com.microsoft.ico", "Windows icon image", "ico", "ICO ", "image/vnd.microsoft.icon"},
    {"com.microsoft.cur", "Windows cursor image", "cur", "", "image/x-win-bitmap"},
    {"com.kodak.flashpix-image", "FlashPix image", "fpx;fpix", "FPix", "image/vnd.fpx"},
    {"com.adobe.encapsulated-postscript",
     "Encapsulated PostScript",
     "eps;epsf",
     "EPSF",
     "image/x-eps"},
    {"org.webmproject.webp", "WebP image", "webp", "", "image/webp"},
    {"public.heic", "HEIC image", "heic", "", "image/heic"},
    {"public.heif", "HEIF image", "heif", "", "image/heif"},
    {"public.avif", "AVIF image", "avif", "", "image/avif"},
    {"public.svg-image", "SVG image", "svg;svgz", "", "image/svg+xml"},
    {"com.wap.wbmp", "WBMP image", "wbmp", "", "image/vnd.wap.wbmp"},
    {"com.mng.image", "MNG image", "mng", "", "video/x-mng"},
    {"com.adobe.raw-image", "Adobe Digital Negative", "dng", "", "image/x-adobe-dng"},
    {"com.canon.cr2-raw-image", "Canon CR2 raw image", "cr2", "", "image/x-canon-cr2"},
    {"com.canon.cr3-raw-image", "Canon CR3 raw image", "cr3", "", "image/x-canon-cr3"},
    {"com.canon.crw-raw-image", "Canon CRW raw image", "crw", "", "image/x-canon-crw"},
    {"com.nikon.raw-image", "Nikon RAW Format", "nef", "", "image/x-nikon-nef"},
    {"com.nikon.nrw-raw-image", "Nikon NRW raw image", "nrw", "", "image/x-nikon-nrw"},
    {"com.olympus.raw-image", "Olympus raw image", "orf", "", "image/x-olympus-orf"},
    {"com.panasonic.rw2-raw-image", "Panasonic raw 2 image", "rw2", "", "image/x-panasonic-rw2"},
    {"com.pentax.raw-image", "Pentax raw image", "pef", "", "image/x-pentax-pef"},
    {"com.samsung.raw-image", "Samsung raw image", "srw", "", "image/x-samsung-srw"},
    {"com.sony.arw-raw-image", "Sony ARW raw image", "arw", "", "image/x-sony-arw"},
    {"com.sony.sr2-raw-image", "Sony SR2 raw image", "sr2", "", "image/x-sony-sr2"},
    {"com.sony.raw-image", "Sony SRF raw image", "srf", "", "image/x-sony-srf"},
    {"com.fuji.raw-image", "Fujifilm raw image", "raf", "", "image/x-fuji-raf"},
    {"com.konicaminolta.raw-image", "Minolta raw image", "mrw", "", "image/x-minolta-mrw"},
    {"com.kodak.raw-image", "Kodak raw image", "dcr", "", "image/x-kodak-dcr"},
    {"public.plain-text", "Plain text document", "txt;text", "TEXT", "text/plain"},
    {"public.html", "HTML document", "html;htm", "HTML", "text/html"},
    {"public.xml", "XML document", "xml", "", "application/xml"},
    {"com.apple.property-list", "Property list", "plist", "", "application/x-plist"},
    {"public.zip-archive", "ZIP archive", "zip", "ZIP ", "application/zip"},
};

// Lookups over kTypes. Their values point into the static array, so they stay valid for the whole
// program.
struct Index
{
    QHash<QString, const Type *> byIdentifier;
    QHash<QString, const Type *> byExtension; // lower case
    QHash<QString, const Type *> byOSType;
    QHash<QString, const Type *> byMime; // lower case
};

const Index &index()
{
    // A function-local static is built once, on the first call; C++ lets only one thread build it
    // while others wait, and afterwards it is only read.
    static const Index built = [] {
        Index i;
        for (const Type &t : kTypes) {
            // QHash::insert replaces an existing key, so for identifiers and MIME types a later
            // row with the same text would win, whereas extensions and type codes keep the first
            // row.
            i.byIdentifier.insert(QString::fromLatin1(t.identifier), &t);
            // The first type to claim a tag is its preferred type.
            for (const QString &ext : QString::fromLatin1(t.extensions).split(QLatin1Char(';')))
                if (!i.byExtension.contains(ext))
                    i.byExtension.insert(ext, &t);
            // Rows without a code are skipped so that nothing is indexed under an empty key.
            const QString os = QString::fromLatin1(t.osType);
            if (!os.isEmpty() && !i.byOSType.contains(os))
                i.byOSType.insert(os, &t);
            i.byMime.insert(QString::fromLatin1(t.mime), &t);
        }
        return i;
    }();
    return built;
}

const Type *typeOf(const QString &identifier)
{
    // Null for any identifier not in the table, which includes every "dyn." identifier.
    return index().byIdentifier.value(identifier, nullptr);
}

// "dyn." identifiers: a class letter ('e' extension, 't' type code, 'm' MIME type) and the tag's
// UTF-8 bytes in lower-case hexadecimal, so every tag gives one identifier and can be read back.
QString dynamicIdentifier(QChar kind, const QString &tag)
{
    // For example, the extension "abc" has the UTF-8 bytes 61 62 63 and gives "dyn.e616263".
    return QStringLiteral("dyn.") + kind + QString::fromLatin1(tag.toUtf8().toHex());
}

bool decodeDynamic(const QString &identifier, QChar *kind, QString *tag)
{
    // At least the kind letter must follow "dyn."; the tag is whatever the remaining hex decodes
    // to. So "dyn.e616263" gives kind 'e' and tag "abc", and "dyn.e" gives an empty tag.
    if (!identifier.startsWith(QLatin1String("dyn.")) || identifier.size() < 5)
        return false;
    *kind = identifier.at(4);
    *tag = QString::fromUtf8(QByteArray::fromHex(identifier.mid(5).toLatin1()));
    return true;
}

QChar kindOfClass(const QString &tagClass)
{
    // Any other class gives a null QChar, which every caller turns into an empty result.
    if (tagClass == QLatin1String(kFilenameExtensionClass))
        return QLatin1Char('e');
    if (tagClass == QLatin1String(kOSTypeClass))
        return QLatin1Char('t');
    if (tagClass == QLatin1String(kMIMETypeClass))
        return QLatin1Char('m');
    return QChar();
}

} // namespace

QString preferredIdentifierForTag(const QString &tagClass, const QString &tag)
{
    const QChar kind = kindOfClass(tagClass);
    if (kind.isNull())
        return {};
    const Index &i = index();
    const Type *t = nullptr;
    // Extensions and MIME types are matched in lower case, while type codes are matched exactly,
    // trailing spaces included (as in "PDF ").
    if (kind == QLatin1Char('e'))
        t = i.byExtension.value(tag.toLower(), nullptr);
    else if (kind == QLatin1Char('t'))
        t = i.byOSType.value(tag, nullptr);
    else
        t = i.byMime.value(tag.toLower(), nullptr);
    // An unmatched tag goes into the identifier in its original case. So the unknown extensions
    // "ABC" and "abc" give different identifiers, even though known extensions ignore case.
    return t ? QString::fromLatin1(t->identifier) : dynamicIdentifier(kind, tag);
}

QString description(const QString &identifier)
{
    const Type *t = typeOf(identifier);
    return t ? QString::fromLatin1(t->description) : QString();
}

QString preferredTag(const QString &identifier, const QString &tagClass)
{
    const QChar kind = kindOfClass(tagClass);
    if (kind.isNull())
        return {};
    if (const Type *t = typeOf(identifier)) {
        if (kind == QLatin1Char('e'))
            return QString::fromLatin1(t->extensions).section(QLatin1Char(';'), 0, 0);
        if (kind == QLatin1Char('t'))
            return QString::fromLatin1(t->osType);
        return QString::fromLatin1(t->mime);
    }
    QChar dynKind;
    QString tag;
    // A "dyn." identifier gives its tag back only for the class it was made for: "dyn.e616263"
    // yields "abc" as an extension but nothing as a MIME type.
    if (decodeDynamic(identifier, &dynKind, &tag) && dynKind == kind)
        return tag;
    return {};
}

QStringList extensions(const QString &identifier)
{
    const Type *t = typeOf(identifier);
    // Empty for unknown and "dyn." identifiers.
    return t ? QString::fromLatin1(t->extensions).split(QLatin1Char(';')) : QStringList();
}

bool isKnown(const QString &identifier)
{
    return typeOf(identifier) != nullptr;
}

} // namespace uti
