#pragma once

#include "platform/cftype.h"

#include <QFont>
#include <QString>

#include <memory>

namespace os {
class FontObject;
}
using CTFontRef = const os::FontObject *;

// A text font: a wrapper owning one system font reference.
//
// Names (compared without regard to case): "" and "System" give the system font, "SmallSystem"
// the small system font, a name that reads as a number other than 0 the user-interface font of
// that type (see theme::fontForUIType; an unknown type leaves the font without a Handle), and any
// other name the desktop font of that family. Sizes are in points of one pixel.
class CTFont : public CFType
{
public:
    using CFType::CFType;
    CTFont(const QString &name, float size);

    // Metrics in points; 0 for a font without a Handle.
    virtual float Descent() const;
    virtual float Leading() const;
    virtual float Ascent() const;
    // Ascent + Descent + Leading, added in that order in single precision.
    virtual float Height() const;

    // The font, for drawing; a default font for a wrapper without a Handle.
    QFont font() const;

    static qint32 CTFontGetTypeID();
};

// System font functions over the raw reference. The caller owns what the Create functions return.
CTFontRef CTFontCreateUIFontForLanguage(int uiType, float size);
CTFontRef CTFontCreateWithName(const QString &name, float size);
CTFontRef CTFontCreateWithQFont(const QFont &font);
// The font behind a reference; nullptr for null or for a reference that is no font.
const QFont *CTFontGetQFont(CFTypeRef font);
float CTFontGetAscent(CTFontRef font);
float CTFontGetDescent(CTFontRef font);
float CTFontGetLeading(CTFontRef font);
