#include "exiv2fixture.h"

#include <QProcess>
#include <QStandardPaths>

namespace exiv2fixture {

namespace {

enum class Kind { Text, Integer, Real, IntegerList, Degrees, TextList };

struct Mapping
{
    const char *exiv2Key;
    const char *group;
    const char *key;
    Kind kind;
};

// exiv2 tag -> group and key of the property dictionary.
constexpr Mapping kMappings[] = {
    {"Exif.Image.Make", "{TIFF}", "Make", Kind::Text},
    {"Exif.Image.Model", "{TIFF}", "Model", Kind::Text},
    {"Exif.Image.DateTime", "{TIFF}", "DateTime", Kind::Text},
    {"Exif.Image.Orientation", "{TIFF}", "Orientation", Kind::Integer},
    {"Exif.Image.ResolutionUnit", "{TIFF}", "ResolutionUnit", Kind::Integer},
    {"Exif.Photo.ExposureTime", "{Exif}", "ExposureTime", Kind::Real},
    {"Exif.Photo.FNumber", "{Exif}", "FNumber", Kind::Real},
    {"Exif.Photo.ISOSpeedRatings", "{Exif}", "ISOSpeedRatings", Kind::IntegerList},
    {"Exif.Photo.DateTimeOriginal", "{Exif}", "DateTimeOriginal", Kind::Text},
    {"Exif.Photo.FocalLength", "{Exif}", "FocalLength", Kind::Real},
    {"Exif.Photo.FocalLengthIn35mmFilm", "{Exif}", "FocalLenIn35mmFilm", Kind::Integer},
    {"Exif.Photo.ExposureBiasValue", "{Exif}", "ExposureBiasValue", Kind::Real},
    {"Exif.Photo.ExposureProgram", "{Exif}", "ExposureProgram", Kind::Integer},
    {"Exif.Photo.ExposureMode", "{Exif}", "ExposureMode", Kind::Integer},
    {"Exif.Photo.MeteringMode", "{Exif}", "MeteringMode", Kind::Integer},
    {"Exif.Photo.LightSource", "{Exif}", "LightSource", Kind::Integer},
    {"Exif.Photo.WhiteBalance", "{Exif}", "WhiteBalance", Kind::Integer},
    {"Exif.Photo.Flash", "{Exif}", "Flash", Kind::Integer},
    {"Exif.Photo.ColorSpace", "{Exif}", "ColorSpace", Kind::Integer},
    {"Exif.GPSInfo.GPSLatitudeRef", "{GPS}", "LatitudeRef", Kind::Text},
    {"Exif.GPSInfo.GPSLatitude", "{GPS}", "Latitude", Kind::Degrees},
    {"Exif.GPSInfo.GPSLongitudeRef", "{GPS}", "LongitudeRef", Kind::Text},
    {"Exif.GPSInfo.GPSLongitude", "{GPS}", "Longitude", Kind::Degrees},
    {"Iptc.Application2.ObjectName", "{IPTC}", "ObjectName", Kind::Text},
    {"Iptc.Application2.Caption", "{IPTC}", "Caption/Abstract", Kind::Text},
    {"Iptc.Application2.Keywords", "{IPTC}", "Keywords", Kind::TextList},
    {"Iptc.Application2.Byline", "{IPTC}", "By-line", Kind::TextList},
    {"Iptc.Application2.Source", "{IPTC}", "Source", Kind::Text},
};

// Runs exiv2 with the arguments and returns its standard output, which it writes in UTF-8.
QString run(const QStringList &arguments)
{
    QProcess exiv2;
    exiv2.setProgram(QStringLiteral("exiv2"));
    exiv2.setArguments(arguments);
    exiv2.setStandardInputFile(QProcess::nullDevice());
    exiv2.start();
    if (!exiv2.waitForFinished(30000))
        return QString();
    return QString::fromUtf8(exiv2.readAllStandardOutput());
}

// Every value of one tag, printed in the given form ('v' plain, 't' interpreted). Each tag is read
// on its own because values such as captions may hold line breaks.
QStringList values(const QString &path, const QString &exiv2Key, char form)
{
    QString out = run({QStringLiteral("-q"), QStringLiteral("-K"), exiv2Key,
                       QStringLiteral("-P") + QLatin1Char(form), path});
    if (out.endsWith(u'\n'))
        out.chop(1);
    if (out.isEmpty())
        return {};
    return out.split(u'\n');
}

double rational(const QString &text)
{
    const QStringList parts = text.split(u'/');
    const double numerator = parts.value(0).toDouble();
    const double denominator = parts.size() > 1 ? parts[1].toDouble() : 1.0;
    return denominator == 0 ? 0 : numerator / denominator;
}

QVariant valueOf(Kind kind, const QStringList &occurrences)
{
    const QString first = occurrences.first();
    switch (kind) {
    case Kind::Text:
        return first;
    case Kind::Integer:
        return first.trimmed().toInt();
    case Kind::Real:
        return rational(first.trimmed());
    case Kind::IntegerList: {
        QVariantList list;
        for (const QString &item : first.split(u' ', Qt::SkipEmptyParts))
            list << item.toInt();
        return list;
    }
    case Kind::Degrees: {
        const QStringList parts = first.split(u' ', Qt::SkipEmptyParts);
        return rational(parts.value(0)) + rational(parts.value(1)) / 60
               + rational(parts.value(2)) / 3600;
    }
    case Kind::TextList: {
        QVariantList list;
        for (const QString &item : occurrences)
            list << item;
        return list;
    }
    }
    return {};
}

} // namespace

bool available()
{
    return !QStandardPaths::findExecutable(QStringLiteral("exiv2")).isEmpty();
}

QVariantMap properties(const QString &path)
{
    QVariantMap groups;
    for (const Mapping &m : kMappings) {
        const QStringList occurrences = values(path, QString::fromLatin1(m.exiv2Key), 'v');
        if (occurrences.isEmpty())
            continue;
        const QString group = QString::fromLatin1(m.group);
        QVariantMap entries = groups.value(group).toMap();
        entries.insert(QString::fromLatin1(m.key), valueOf(m.kind, occurrences));
        groups.insert(group, entries);
    }
    return groups;
}

QStringList interpreted(const QString &path, const QString &exiv2Key)
{
    return values(path, exiv2Key, 't');
}

} // namespace exiv2fixture
