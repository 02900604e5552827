// CGContext: images drawn scaled, tiled, from raw references, and icons.

#include "imaging/cgcontext.h"

#include "imaging/cgimage.h"
#include "imaging/coregraphics.h"
#include "imaging/iconregistry.h"
#include "framework/nilcheck.h"

#include <QIcon>

void CGContext::DrawImage(const std::shared_ptr<CGImage> &image, CGRect rect)
{
    const QImage pixels = CGImageGetQImage(checked(image).imageRef());
    if (!isFlippedContext) {
        CorrectRect(rect);
        CGContextDrawImage(Handle, rect, pixels);
        return;
    }
    // The surface is top-left now: an image drawn plainly would come out upside down, so it is
    // drawn mirrored about the rectangle's centre, and the transform is put back afterwards.
    const CGPoint c = rect.Center();
    CGContextTranslateCTM(Handle, c.x, c.y);
    CGContextScaleCTM(Handle, 1, -1);
    CGContextDrawImage(
        Handle, CGRect{CGPoint{-rect.size.width / 2, -rect.size.height / 2}, rect.size}, pixels);
    CGContextScaleCTM(Handle, 1, -1);
    CGContextTranslateCTM(Handle, -c.x, -c.y);
}

void CGContext::DrawImageTiled(const std::shared_ptr<CGImage> &image, CGRect rect)
{
    if (LegacyMode())
        return;
    CorrectRect(rect);
    CGContextDrawTiledImage(Handle, rect, CGImageGetQImage(checked(image).imageRef()));
}

void CGContext::DrawImageFromRef(CFTypeRef image, CGRect rect)
{
    CorrectRect(rect);
    const auto *ref = os::objectOfType<imaging::ImageObject>(image, CGImageGetTypeID());
    if (ref)
        CGContextDrawImage(Handle, rect, ref->pixels());
}

void CGContext::DrawIcon(int32_t iconRef, CGRect rect, int32_t transform)
{
    if (iconRef == 0 || !Handle)
        return;
    // Flipped like CorrectRect, except where correction is off or the height is not positive.
    const float flipHeight = DisableRectCorrection ? 0 : GetSize().height;
    const CGRect dest = CoreGraphics::CGRectFromHIRect(CoreGraphics::HIRect(rect, flipHeight));
    const QIcon icon = IconRegistry::icon(iconRef);
    if (icon.isNull())
        return;
    // Icon transforms: 0 none, 1 disabled, 2 offline, 3 open, 0x4000 selected.
    const QIcon::Mode mode = transform == 1 || transform == 2 ? QIcon::Disabled
                             : transform == 0x4000            ? QIcon::Selected
                                                              : QIcon::Normal;
    const QSize pixels(std::max(1, int(std::lround(std::abs(dest.size.width)))),
                       std::max(1, int(std::lround(std::abs(dest.size.height)))));
    QImage picture(pixels, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        icon.paint(&painter, QRect(QPoint(0, 0), pixels), Qt::AlignCenter, mode);
    }
    CGContextDrawImage(Handle, dest, picture);
}
