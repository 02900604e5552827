/*
 * Wraps a QFont as a reference-counted runtime object and gives it a C-style interface. The CTFont
 * wrapper picks a font from its name and reads ascent, descent and leading through QFontMetricsF.
 * Every metric call first looks the handle up as a font object, so a null or foreign handle yields
 * 0 rather than a font. The type id is registered once, along with a wrapper factory, so fonts
 * found in collections come back as CTFont objects.
 */
#include "imaging/ctfont.h"

#include "imaging/themetext.h"
#include "framework/variant.h"

#include <QFontMetricsF>

#include <cmath>
#include <mutex>

namespace os {

class FontObject : public Object
{
public:
    explicit FontObject(const QFont &f)
        : Object(CFTypeID(CTFont::CTFontGetTypeID()))
        , font(f)
    {}

    QString description() const override
    {
        return QStringLiteral("<CTFont %1 %2>").arg(font.family()).arg(font.pixelSize());
    }

    // Const: a font object never changes after creation, so its metrics stay stable while it is
    // shared.
    const QFont font;
};

} // namespace os

namespace {

// User-interface font types a name stands for.
constexpr int kSystemFontType = 2;
constexpr int kSmallSystemFontType = 4;

// Takes a QFontMetricsF member so the three metric getters share a single null check.
float metric(CTFontRef font, qreal (QFontMetricsF::*which)() const)
{
    const QFont *f = CTFontGetQFont(font);
    return f ? float((QFontMetricsF(*f).*which)()) : 0.0f;
}

} // namespace

CTFont::CTFont(const QString &name, float size)
    : CFType(nullptr, false)
{
    CTFontRef ref = nullptr;
    // Empty or "System" (any case) maps to the system UI font type. "SmallSystem" maps to the
    // small type. A nonzero number such as "12" is used as the UI type itself. Any other name, "0"
    // included, is looked up by name.
    if (name.isEmpty() || name.compare(QLatin1String("System"), Qt::CaseInsensitive) == 0) {
        ref = CTFontCreateUIFontForLanguage(kSystemFontType, size);
    } else if (name.compare(QLatin1String("SmallSystem"), Qt::CaseInsensitive) == 0) {
        ref = CTFontCreateUIFontForLanguage(kSmallSystemFontType, size);
    } else if (const double number = Variant(name).DoubleValue(); number != 0) {
        // A name that reads as a number (as the framework reads numbers out of text) other than 0.
        ref = CTFontCreateUIFontForLanguage(Variant(number).IntegerValue(), size);
    } else {
        ref = CTFontCreateWithName(name, size);
    }
    // The reference may be null when the theme has no font for a UI type.
    adoptHandle(ref);
}

float CTFont::Descent() const
{
    return CTFontGetDescent(static_cast<CTFontRef>(Handle()));
}

float CTFont::Leading() const
{
    return CTFontGetLeading(static_cast<CTFontRef>(Handle()));
}

float CTFont::Ascent() const
{
    return CTFontGetAscent(static_cast<CTFontRef>(Handle()));
}

float CTFont::Height() const
{
    // Ascent plus descent plus leading. Each term is 0 for a null handle, so Height is 0 too.
    float height = Ascent();
    height += Descent();
    height += Leading();
    return height;
}

QFont CTFont::font() const
{
    const QFont *f = CTFontGetQFont(Handle());
    return f ? *f : QFont();
}

qint32 CTFont::CTFontGetTypeID()
{
    // The static initializer runs once. call_once then registers the wrapper only once, even with
    // racing callers.
    static const CFTypeID id = os::registerType("CTFont");
    // Fonts met in dictionaries and arrays come back as CTFont wrappers.
    static std::once_flag registered;
    std::call_once(registered, [] {
        CFType::WrapperClass wrapper;
        wrapper.name = QStringLiteral("CTFont");
        wrapper.typeID = [] {
            return id;
        };
        wrapper.wrap = [](CFTypeRef ref, bool retain) -> std::shared_ptr<CFType> {
            return std::make_shared<CTFont>(ref, retain);
        };
        CFType::registerWrapperClass(wrapper);
    });
    return qint32(id);
}

CTFontRef CTFontCreateUIFontForLanguage(int uiType, float size)
{
    const std::optional<QFont> font = theme::fontForUIType(uiType, size);
    // Null when the theme has no font for that type.
    return font ? new os::FontObject(*font) : nullptr;
}

CTFontRef CTFontCreateWithName(const QString &name, float size)
{
    return new os::FontObject(theme::namedFont(name, size));
}

CTFontRef CTFontCreateWithQFont(const QFont &font)
{
    return new os::FontObject(font);
}

const QFont *CTFontGetQFont(CFTypeRef font)
{
    const auto *f = os::objectOfType<os::FontObject>(font, CFTypeID(CTFont::CTFontGetTypeID()));
    // The pointer is into the font object, so it stays valid only as long as that object.
    return f ? &f->font : nullptr;
}

float CTFontGetAscent(CTFontRef font)
{
    return metric(font, &QFontMetricsF::ascent);
}

float CTFontGetDescent(CTFontRef font)
{
    return metric(font, &QFontMetricsF::descent);
}

float CTFontGetLeading(CTFontRef font)
{
    return metric(font, &QFontMetricsF::leading);
}
