/*
 * Reads the JFIF fields of a JPEG header's APP0 segment and whether the frame is progressive,
 * walking the segments only up to the first frame header.
 */
#include "jfifheader.h"

#include "jpegsegments.h"

#include <QtEndian>

#include <cstring>

namespace metadataio {

QVariantMap jfifGroup(const QByteArray &head)
{
    QVariantMap jfif;
    const auto *p = reinterpret_cast<const uchar *>(head.constData());
    for (const jpegsegments::Segment &segment : jpegsegments::header(p, head.size())) {
        const uchar marker = segment.marker;
        if (marker == 0xE0 && segment.end - segment.at >= 18 &&
            memcmp(p + segment.at + 4, "JFIF\0", 5) == 0) {
            const uchar *s = p + segment.at + 9;
            // The minor version byte is split into two decimal digits, so 1.02, stored as bytes 1
            // and 2, gives [1, 0, 2].
            jfif.insert(QStringLiteral("JFIFVersion"),
                        QVariantList{int(s[0]), int(s[1] / 10), int(s[1] % 10)});
            jfif.insert(QStringLiteral("DensityUnit"), int(s[2]));
            jfif.insert(QStringLiteral("XDensity"), int(qFromBigEndian<quint16>(s + 3)));
            jfif.insert(QStringLiteral("YDensity"), int(qFromBigEndian<quint16>(s + 5)));
        }
        // Frame headers are C0 to CF except C4, C8 and CC; only C2 and C6 are progressive, and
        // scanning stops at the first frame header.
        if ((marker >= 0xC0 && marker <= 0xCF) && marker != 0xC4 && marker != 0xC8 &&
            marker != 0xCC) {
            if (!jfif.isEmpty())
                jfif.insert(QStringLiteral("IsProgressive"), marker == 0xC2 || marker == 0xC6);
            break;
        }
    }
    return jfif;
}

} // namespace metadataio
