#include "jfifheader.h"

#include <QtEndian>

#include <cstring>

namespace metadataio {

QVariantMap jfifGroup(const QByteArray &head)
{
    QVariantMap jfif;
    const auto *p = reinterpret_cast<const uchar *>(head.constData());
    const int n = head.size();
    if (n < 4 || p[0] != 0xFF || p[1] != 0xD8)
        return jfif;
    int pos = 2;
    bool seenFrame = false;
    while (pos + 4 <= n && !seenFrame) {
        if (p[pos] != 0xFF)
            break;
        const uchar marker = p[pos + 1];
        const int length = qFromBigEndian<quint16>(p + pos + 2);
        if (length < 2)
            break;
        if (marker == 0xE0 && pos + 4 + 14 <= n && memcmp(p + pos + 4, "JFIF\0", 5) == 0) {
            const uchar *s = p + pos + 9;
            jfif.insert(QStringLiteral("JFIFVersion"),
                        QVariantList{int(s[0]), int(s[1] / 10), int(s[1] % 10)});
            jfif.insert(QStringLiteral("DensityUnit"), int(s[2]));
            jfif.insert(QStringLiteral("XDensity"), int(qFromBigEndian<quint16>(s + 3)));
            jfif.insert(QStringLiteral("YDensity"), int(qFromBigEndian<quint16>(s + 5)));
        }
        if ((marker >= 0xC0 && marker <= 0xCF) && marker != 0xC4 && marker != 0xC8 &&
            marker != 0xCC) {
            seenFrame = true;
            if (!jfif.isEmpty())
                jfif.insert(QStringLiteral("IsProgressive"), marker == 0xC2 || marker == 0xC6);
        }
        pos += 2 + length;
    }
    return jfif;
}

} // namespace metadataio
