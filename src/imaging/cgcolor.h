#pragma once

#include "imaging/cgcolorref.h"
#include "platform/cftype.h"

#include "framework/color.h"

#include <QColor>
#include <QString>

#include <memory>

class CGColorSpace;

// A colour: components 0..1 in the order red, green, blue, alpha, in the shared device RGB space
// unless RGB is handed another space (theme colours come as the desktop palette gives them).
// Immutable. The readers take the first three components as red, green and blue and read missing
// components as 0, so a grey colour wrapped from elsewhere reads as (level, 0, 0).
class CGColor : public CFType
{
public:
    using CFType::CFType;
    // A colour of a framework colour's red, green and blue (the colour's own alpha is not used)
    // and the given alpha, in the device RGB space.
    CGColor(const Color &c, float alpha);

    // Eight upper-case hexadecimal digits: red, green, blue, alpha, each component × 255 truncated.
    virtual QString StringValue() const;
    // The framework colour of red, green and blue × 255 (truncated); opaque; alpha is not carried.
    virtual Color ColorValue() const;
    // 0.299 red + 0.587 green + 0.114 blue.
    virtual float Luminance() const;
    // -0.147 red - 0.289 green + 0.436 blue, on the 0..1 scale (about -0.436..0.436).
    virtual float ChromaU() const;
    // 0.615 red - 0.515 green - 0.1 blue, on the 0..1 scale (about -0.615..0.615).
    virtual float ChromaV() const;

    float Alpha() const;
    float Red() const;
    float Green() const;
    float Blue() const;

    CGColorRef colorRef() const { return static_cast<CGColorRef>(Handle()); }
    // The colour for a painter (components clamped to 0..1); transparent black without a Handle.
    QColor toQColor() const;

    // The general factory. When red, green or blue is above 1 all three are taken on a 0..255 scale
    // and divided by 255; alpha never is. A nil space means the device RGB space.
    static std::shared_ptr<CGColor> RGB(float red, float green, float blue, float alpha,
                                        const std::shared_ptr<CGColorSpace> &space = nullptr);
    static std::shared_ptr<CGColor> Grey(float level, float alpha);
    static std::shared_ptr<CGColor> YUV(float y, float u, float v, float alpha);
    // From "RRGGBB" or "RRGGBBAA", optionally prefixed by "&h" (any case) and surrounded by blanks;
    // the empty text is transparent black. A pair that is missing or not hexadecimal reads as 0.
    static std::shared_ptr<CGColor> Create(const QString &text);
    // The colour of a theme brush (15 list background, 32 window background, ...); the cached Black
    // for a brush the theme does not know.
    static std::shared_ptr<CGColor> ThemeColor(qint32 brush);
    // The colour of a theme text colour (12/13/14 push-button text, 48 window text, ...); the
    // cached Black for one the theme does not know.
    static std::shared_ptr<CGColor> TextColor(qint32 themeTextColor);
    // Made on first use and kept: every call returns the same object.
    static std::shared_ptr<CGColor> Black();
    static std::shared_ptr<CGColor> White();
    static qint32 CGColorGetTypeID();

    // Joins the platform layer's conversions: colour references are wrapped as CGColor and read as
    // framework colours, framework colours become colour references. Called once at start-up.
    static void registerWrapperClass();

private:
    float component(int index) const;
};
