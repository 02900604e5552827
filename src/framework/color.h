#pragma once

#include <QColor>
#include <QString>
#include <QtGlobal>

// The framework's colour: 8-bit red, green and blue plus an 8-bit alpha (opacity: 255 is opaque,
// the default). A plain value.
class Color
{
public:
    constexpr Color() = default;
    constexpr Color(int red, int green, int blue, int alpha = 255)
        : m_red(clamp(red))
        , m_green(clamp(green))
        , m_blue(clamp(blue))
        , m_alpha(clamp(alpha))
    {}

    // From 0xRRGGBB (the alpha is opaque) and from a QRgb 0xAARRGGBB.
    static constexpr Color RGB(int red, int green, int blue) { return Color(red, green, blue); }
    static constexpr Color fromRgb(quint32 rrggbb)
    {
        return Color(int((rrggbb >> 16) & 255), int((rrggbb >> 8) & 255), int(rrggbb & 255));
    }
    static constexpr Color fromArgb(quint32 aarrggbb)
    {
        return Color(int((aarrggbb >> 16) & 255),
                     int((aarrggbb >> 8) & 255),
                     int(aarrggbb & 255),
                     int(aarrggbb >> 24));
    }
    static Color fromQColor(const QColor &c)
    {
        const QColor rgb = c.toRgb();
        return Color(rgb.red(), rgb.green(), rgb.blue(), rgb.alpha());
    }

    constexpr int Red() const { return m_red; }
    constexpr int Green() const { return m_green; }
    constexpr int Blue() const { return m_blue; }
    constexpr int Alpha() const { return m_alpha; }

    // 0xRRGGBB without the alpha, and 0xAARRGGBB (QRgb) with it.
    constexpr quint32 rgb() const { return quint32(m_red) << 16 | quint32(m_green) << 8 | m_blue; }
    constexpr quint32 argb() const { return quint32(m_alpha) << 24 | rgb(); }
    QColor toQColor() const { return QColor(m_red, m_green, m_blue, m_alpha); }

    // "#rrggbb" when opaque, "#aarrggbb" otherwise.
    QString name() const;

    constexpr bool operator==(const Color &) const = default;

private:
    static constexpr quint8 clamp(int v) { return quint8(v < 0 ? 0 : (v > 255 ? 255 : v)); }

    quint8 m_red = 0;
    quint8 m_green = 0;
    quint8 m_blue = 0;
    quint8 m_alpha = 255;
};

inline QString Color::name() const
{
    return toQColor().name(m_alpha == 255 ? QColor::HexRgb : QColor::HexArgb);
}
