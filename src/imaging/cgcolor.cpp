/*
 * Wraps platform colour references as framework objects and builds them. Every factory ends in
 * RGB, which calls CGColorCreate in the device RGB space or a given one; text, theme, YUV and
 * framework-colour inputs are first reduced to 0..1 floats. The readers go back through the
 * reference with the CGColorGet* functions, so a colour from another space reads its first
 * components as red, green and blue. registerWrapperClass hooks these conversions into the CFType
 * layer, so colour references and framework Color values convert both ways.
 */
#include "cgcolor.h"

#include "cgcolorspace.h"
#include "themetext.h"

#include <cmath>

namespace {

// Qt's 16-bit channels divided by 65535 give 0..1 floats, and the theme's alpha is kept: a
// half-transparent brush yields an alpha of about 0.5.
std::shared_ptr<CGColor> fromQColor(const QColor &c)
{
    const QRgba64 rgb = c.toRgb().rgba64();
    return CGColor::RGB(rgb.red() / 65535.0f,
                        rgb.green() / 65535.0f,
                        rgb.blue() / 65535.0f,
                        rgb.alpha() / 65535.0f);
}

// One pair of hexadecimal digits / 255; 0 for a pair that is missing or not hexadecimal.
float hexPair(const QString &digits, int from, int count)
{
    // An empty slice, as from a short text, fails toInt and so reads as 0; "7F" gives 127/255,
    // about 0.498.
    bool ok = false;
    const int value = digits.mid(from, count).toInt(&ok, 16);
    return ok ? value / 255.0f : 0.0f;
}

} // namespace

CGColor::CGColor(const Color &c, float alpha)
    : CFType(nullptr, false)
{
    // The framework colour packs 0xRRGGBB: 0xFF8000 gives 1, 128/255 (about 0.502) and 0.
    const float components[4] = {float(int((c.rgb() >> 16) & 255)) / 255.0f,
                                 float(int((c.rgb() >> 8) & 255)) / 255.0f,
                                 float(int(c.rgb() & 255)) / 255.0f,
                                 alpha};
    adoptHandle(CGColorCreate(CGColorSpace::GenericRGB()->spaceRef(), components));
}

float CGColor::component(int index) const
{
    // An index past the colour's components, such as blue of a two-component grey, reads as 0
    // instead of running off the array.
    const long count = CGColorGetNumberOfComponents(colorRef());
    return index < count ? CGColorGetComponents(colorRef())[index] : 0.0f;
}

float CGColor::Alpha() const
{
    return CGColorGetAlpha(colorRef());
}

float CGColor::Red() const
{
    return component(0);
}

float CGColor::Green() const
{
    return component(1);
}

float CGColor::Blue() const
{
    return component(2);
}

QString CGColor::StringValue() const
{
    QString text;
    for (int i = 0; i < 4; ++i) {
        // Prefixing "00" and keeping the last two characters pads single digits: 0.5 gives 127,
        // "7F"; 0.02 gives 5, "05".
        const QString hex =
            QStringLiteral("00") + QString::number(qint32(component(i) * 255), 16).toUpper();
        text += hex.right(2);
    }
    return text;
}

Color CGColor::ColorValue() const
{
    // This truncates rather than rounds: a red of 0.999 gives 254.
    return Color(qint32(Red() * 255), qint32(Green() * 255), qint32(Blue() * 255));
}

float CGColor::Luminance() const
{
    // The weights sum to 1, so white gives 1 and black gives 0.
    return float(0.299 * Red() + 0.587 * Green() + 0.114 * Blue());
}

float CGColor::ChromaU() const
{
    // For any grey the weights cancel: white gives -0.147 - 0.289 + 0.436 = 0.
    return float(-0.147 * Red() - 0.289 * Green() + 0.436 * Blue());
}

float CGColor::ChromaV() const
{
    // For white this is 0.615 - 0.515 - 0.1 = 0, so greys carry no V.
    return float(0.615 * Red() - 0.515 * Green() - 0.1 * Blue());
}

QColor CGColor::toQColor() const
{
    // A reference that is not a ColorObject of the colour type yields transparent black.
    if (const auto *c = os::objectOfType<imaging::ColorObject>(colorRef(), ::CGColorGetTypeID()))
        return c->toQColor();
    return QColor(0, 0, 0, 0);
}

std::shared_ptr<CGColor> CGColor::RGB(float red, float green, float blue, float alpha,
                                      const std::shared_ptr<CGColorSpace> &space)
{
    // One value above 1 puts all three on the 0..255 scale: RGB(255, 128, 0, 1) becomes 1, about
    // 0.502 and 0, with alpha still 1.
    if (red > 1 || green > 1 || blue > 1) {
        red /= 255;
        green /= 255;
        blue /= 255;
    }
    const float components[4] = {red, green, blue, alpha};
    const std::shared_ptr<CGColorSpace> s = space ? space : CGColorSpace::GenericRGB();
    // The new reference is passed with retain false, so the wrapper takes over the ownership that
    // creation gave the caller.
    return std::make_shared<CGColor>(CGColorCreate(s->spaceRef(), components), false);
}

std::shared_ptr<CGColor> CGColor::Grey(float level, float alpha)
{
    return RGB(level, level, level, alpha);
}

std::shared_ptr<CGColor> CGColor::YUV(float y, float u, float v, float alpha)
{
    // A y of 0.5 with zero chroma gives the grey 0.5, matching Luminance, ChromaU and ChromaV in
    // reverse.
    return RGB(y + 1.14f * v, y - 0.395f * u - 0.581f * v, y + 2.032f * u, alpha);
}

std::shared_ptr<CGColor> CGColor::Create(const QString &text)
{
    // Empty text leaves alpha at 0 and so gives transparent black. Text of blanks only trims to
    // empty but still sets alpha to 1, which gives opaque black.
    float red = 0, green = 0, blue = 0, alpha = 0;
    if (!text.isEmpty()) {
        QString digits = text.trimmed();
        if (digits.startsWith(QLatin1String("&h"), Qt::CaseInsensitive))
            digits.remove(0, 2);
        red = hexPair(digits, 0, 2);
        green = hexPair(digits, 2, 2);
        blue = hexPair(digits, 4, 2);
        alpha = 1;
        // Alpha is read only when seven or more digits remain, so "FF0000" is opaque red and
        // "FF000080" has alpha 128/255.
        if (digits.size() >= 7)
            alpha = hexPair(digits, 6, 2);
    }
    return RGB(red, green, blue, alpha);
}

std::shared_ptr<CGColor> CGColor::ThemeColor(qint32 brush)
{
    const std::optional<QColor> c = theme::brushColor(brush);
    // The theme's alpha is kept here, unlike TextColor, which forces it to 1.
    return c ? fromQColor(*c) : Black();
}

std::shared_ptr<CGColor> CGColor::TextColor(qint32 themeTextColor)
{
    const std::optional<QColor> c = theme::textColor(themeTextColor);
    if (!c)
        return Black();
    const QRgba64 rgb = c->toRgb().rgba64();
    return RGB(rgb.red() / 65535.0f, rgb.green() / 65535.0f, rgb.blue() / 65535.0f, 1);
}

std::shared_ptr<CGColor> CGColor::Black()
{
    // A function-local static is built on the first call, and every later caller gets the same
    // shared object.
    static const std::shared_ptr<CGColor> mBlack = RGB(0, 0, 0, 1);
    return mBlack;
}

std::shared_ptr<CGColor> CGColor::White()
{
    static const std::shared_ptr<CGColor> mWhite = RGB(1, 1, 1, 1);
    return mWhite;
}

qint32 CGColor::CGColorGetTypeID()
{
    return qint32(::CGColorGetTypeID());
}

void CGColor::registerWrapperClass()
{
    CFType::WrapperClass wrapper;
    wrapper.name = QStringLiteral("CGColor");
    wrapper.typeID = [] {
        return ::CGColorGetTypeID();
    };
    wrapper.wrap = [](CFTypeRef ref, bool retain) -> std::shared_ptr<CFType> {
        return std::make_shared<CGColor>(ref, retain);
    };
    wrapper.toVariant = [](CFTypeRef borrowed) -> Variant {
        // The borrowed reference is wrapped only for this call. The result is its opaque framework
        // colour, so alpha is dropped.
        return CGColor(borrowed, true).ColorValue();
    };
    wrapper.fromVariant = [](const Variant &value) -> std::shared_ptr<CFType> {
        // Only a Color value converts; any other kind gives nullptr. The framework colour's own
        // 0..255 alpha becomes the 0..1 alpha.
        if (value.Type() != Variant::Kind::Color)
            return nullptr;
        const Color c = value.ColorValue();
        return std::make_shared<CGColor>(c, c.Alpha() / 255.0f);
    };
    CFType::registerWrapperClass(wrapper);
}
