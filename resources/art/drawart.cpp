// Draws the program's pictures (application icon, toolbar images, drop hint, welcome and promotion
// backdrops, the preview's backdrop tile) into PNG files. The PNGs in resources/bundle/ are made
// with it:
//
//   g++ -std=c++20 -fPIC drawart.cpp $(pkg-config --cflags --libs Qt6Gui) -o drawart
//   QT_QPA_PLATFORM=offscreen ./drawart ../bundle
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <functional>

namespace {

// Palette shared by the pictures below, so changing one colour recolours several images.
const QColor kInk(0x24, 0x29, 0x33);
const QColor kBlue(0x35, 0x84, 0xe4);
const QColor kDeepBlue(0x1a, 0x3a, 0x6b);
const QColor kOrange(0xf6, 0x8a, 0x2c);
const QColor kGold(0xf5, 0xc2, 0x11);
const QColor kGreen(0x2e, 0xc2, 0x7e);
const QColor kRed(0xe0, 0x1b, 0x24);

// Each painted picture starts fully transparent and premultiplied, so anything left unpainted
// stays see-through in the PNG.
QImage canvas(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// A photo: a white-bordered print with a small landscape (sky, sun, hills) in it.
void drawPhoto(QPainter &p, const QRectF &r, qreal exposure, qreal radius)
{
    // save() and restore() around the body keep the caller's pen, brush and clip, all of which
    // this sets.
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 40));
    // The shadow is the same rounded card shifted down by 3% of its height, which is 5.7 units for
    // a card 190 high.
    p.drawRoundedRect(r.translated(0, r.height() * 0.03), radius, radius);
    p.setBrush(Qt::white);
    p.drawRoundedRect(r, radius, radius);
    // The white border is 7% of the card's width on every side, so a 240-wide card gets 16.8.
    const qreal m = r.width() * 0.07;
    const QRectF inner = r.adjusted(m, m, -m, -m);
    QPainterPath clip;
    clip.addRoundedRect(inner, radius * 0.5, radius * 0.5);
    p.setClipPath(clip);
    QLinearGradient sky(inner.topLeft(), inner.bottomLeft());
    // Exposure runs from 0 to 1 and lifts the brightness of sky and hills: at 0.15 the sky's top
    // has value 0.44, and at 0.95 it has 0.92.
    sky.setColorAt(0, QColor::fromHsvF(0.60, 0.75, 0.35 + 0.6 * exposure));
    sky.setColorAt(1, QColor::fromHsvF(0.08, 0.65, 0.45 + 0.55 * exposure));
    p.fillRect(inner, sky);
    p.setBrush(QColor::fromHsvF(0.13, 0.6, 1.0));
    const qreal sun = inner.width() * 0.16;
    p.drawEllipse(
        QPointF(inner.left() + inner.width() * 0.7, inner.top() + inner.height() * 0.38), sun, sun);
    QPainterPath hills;
    hills.moveTo(inner.bottomLeft());
    // The hills rise from the bottom-left to 72% of the height, curve across to 60% at the right
    // edge and close back along the bottom.
    hills.lineTo(inner.left(), inner.top() + inner.height() * 0.72);
    hills.cubicTo(inner.left() + inner.width() * 0.3,
                  inner.top() + inner.height() * 0.45,
                  inner.left() + inner.width() * 0.5,
                  inner.top() + inner.height() * 0.9,
                  inner.right(),
                  inner.top() + inner.height() * 0.6);
    hills.lineTo(inner.bottomRight());
    hills.closeSubpath();
    p.setBrush(QColor::fromHsvF(0.38, 0.55, 0.2 + 0.5 * exposure));
    p.drawPath(hills);
    p.restore();
}

void badge(QPainter &p, const QPointF &centre, qreal radius, const QColor &colour, bool plus)
{
    p.save();
    // Rim and stroke widths follow the radius: at radius 12 the rim is 2.64 wide and each bar is
    // 3.84 wide and 12 long.
    p.setPen(QPen(Qt::white, radius * 0.22));
    p.setBrush(colour);
    p.drawEllipse(centre, radius, radius);
    p.setPen(QPen(Qt::white, radius * 0.32, Qt::SolidLine, Qt::RoundCap));
    const qreal a = radius * 0.5;
    p.drawLine(centre - QPointF(a, 0), centre + QPointF(a, 0));
    if (plus)
        p.drawLine(centre - QPointF(0, a), centre + QPointF(0, a));
    p.restore();
}

QImage appIcon(int size)
{
    QImage image = canvas(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn in a 512-unit design space and scaled, so every size has the same layout; size 256
    // scales by 0.5.
    p.scale(size / 512.0, size / 512.0);
    // Rounded square with an evening-sky gradient.
    const QRectF tile(32, 32, 448, 448);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 50));
    p.drawRoundedRect(tile.translated(0, 8), 96, 96);
    QLinearGradient sky(tile.topLeft(), tile.bottomLeft());
    sky.setColorAt(0, kDeepBlue);
    sky.setColorAt(0.55, QColor(0x8f, 0x4c, 0x9a));
    sky.setColorAt(1, kOrange);
    p.setBrush(sky);
    p.drawRoundedRect(tile, 96, 96);
    // Three bracketed exposures fanned out, darkest at the back.
    const qreal exposures[] = {0.15, 0.5, 0.95};
    // Painted back to front around the pivot (256, 280): rotations of −14°, 0° and 14°, left edges
    // at −146, −120 and −94, and the front card 12 units lower than the back one.
    for (int i = 0; i < 3; ++i) {
        p.save();
        p.translate(256, 280);
        p.rotate(-14 + 14 * i);
        drawPhoto(p, QRectF(-120 + (i - 1) * 26, -100 - (2 - i) * 6, 240, 190), exposures[i], 18);
        p.restore();
    }
    // The merged result shines through: a soft glow on top.
    QRadialGradient glow(QPointF(330, 130), 120);
    // The glow fades to full transparency at its radius of 120, so it shows no edge.
    glow.setColorAt(0, QColor(255, 236, 170, 120));
    glow.setColorAt(1, QColor(255, 236, 170, 0));
    p.setBrush(glow);
    p.drawEllipse(QPointF(330, 130), 120, 120);
    return image;
}

QImage toolbarIcon(int size, const std::function<void(QPainter &)> &draw)
{
    QImage image = canvas(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Toolbar pictures are laid out on a 64-unit grid and scaled to the size asked for.
    p.scale(size / 64.0, size / 64.0);
    draw(p);
    return image;
}

QImage imageAdd(int size)
{
    return toolbarIcon(size, [](QPainter &p) {
        drawPhoto(p, QRectF(4, 10, 46, 38), 0.7, 4);
        // The badge centre (48, 46) sits just inside the card's lower-right corner (50, 48), so
        // the badge overlaps the photo.
        badge(p, QPointF(48, 46), 12, kGreen, true);
    });
}

QImage imageRemove(int size)
{
    return toolbarIcon(size, [](QPainter &p) {
        drawPhoto(p, QRectF(4, 10, 46, 38), 0.7, 4);
        badge(p, QPointF(48, 46), 12, kRed, false);
    });
}

QImage alignIcon(int size)
{
    return toolbarIcon(size, [](QPainter &p) {
        p.setOpacity(0.55);
        drawPhoto(p, QRectF(4, 6, 40, 32), 0.3, 4);
        p.setOpacity(1);
        drawPhoto(p, QRectF(16, 20, 40, 32), 0.8, 4);
        // Registration mark where the two meet.
        p.setPen(QPen(kBlue, 3.2, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(36, 36), 9, 9);
        p.drawLine(QPointF(36, 22), QPointF(36, 50));
        p.drawLine(QPointF(22, 36), QPointF(50, 36));
    });
}

QImage upgradeToPro(int size)
{
    return toolbarIcon(size, [](QPainter &p) {
        QPainterPath star;
        // Ten points alternate between radius 28 and 12.5 at 36° steps, starting straight up,
        // which makes a five-pointed star whose first point is (32, 5).
        for (int i = 0; i < 10; ++i) {
            const qreal r = i % 2 ? 12.5 : 28;
            const qreal a = -M_PI / 2 + i * M_PI / 5;
            const QPointF pt(32 + r * std::cos(a), 33 + r * std::sin(a));
            i ? star.lineTo(pt) : star.moveTo(pt);
        }
        star.closeSubpath();
        QLinearGradient fill(QPointF(0, 5), QPointF(0, 60));
        fill.setColorAt(0, kGold.lighter(120));
        fill.setColorAt(1, kOrange);
        p.setPen(QPen(QColor(0xb5, 0x60, 0x10), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(fill);
        p.drawPath(star);
        p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // A white upward arrow over the star: a shaft from 42 to 26 and a chevron with its tip at
        // 25.
        p.drawLine(QPointF(32, 42), QPointF(32, 26));
        p.drawPolyline(QPolygonF({QPointF(25, 32), QPointF(32, 25), QPointF(39, 32)}));
    });
}

QImage dropImage(int w, int h)
{
    QImage image = canvas(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(0, 0, w, h).adjusted(8, 8, -8, -8);
    QPen dash(QColor(0x9a, 0x99, 0x96), 4, Qt::CustomDashLine, Qt::RoundCap);
    // Qt measures the dash pattern in pen widths, so with this 4-wide pen each dash is 16 long and
    // each gap 12.
    dash.setDashPattern({4, 3});
    p.setPen(dash);
    p.setBrush(QColor(255, 255, 255, 60));
    p.drawRoundedRect(frame, 28, 28);
    // A small stack of photos and an arrow into it.
    const QPointF c(w / 2.0, h / 2.0 + 20);
    for (int i = 0; i < 3; ++i) {
        p.save();
        p.translate(c);
        p.rotate(-10 + 10 * i);
        drawPhoto(p, QRectF(-70 + (i - 1) * 12, -45, 140, 105), 0.2 + 0.35 * i, 10);
        p.restore();
    }
    p.setPen(QPen(kBlue, 12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The shaft runs from 150 to 78 above the stack's centre, and the head's two strokes meet it
    // at 78.
    p.drawLine(QPointF(c.x(), c.y() - 150), QPointF(c.x(), c.y() - 78));
    p.drawPolyline(QPolygonF({QPointF(c.x() - 26, c.y() - 104),
                              QPointF(c.x(), c.y() - 78),
                              QPointF(c.x() + 26, c.y() - 104)}));
    return image;
}

// The backdrop behind the preview: a dark charcoal weave with fine grain. Every pattern repeats
// within the tile, so the tiles meet without seams.
QImage desktopTile(int size)
{
    // Opaque format with no transparent canvas, because every pixel is written below.
    QImage image(size, size, QImage::Format_RGB32);
    quint32 seed = 0x2545F491u;
    for (int y = 0; y < size; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size; ++x) {
            // One xorshift step per pixel; the fixed starting seed makes every run give the same
            // tile.
            seed ^= seed << 13;
            seed ^= seed >> 17;
            seed ^= seed << 5;
            const double grain = double(seed % 1000) / 1000.0 - 0.5;
            // The product of two sines with period 8 in x+y and in x−y gives the diagonal weave,
            // which wraps across the edges when the size is a multiple of 8, as 128 is.
            const double weave =
                std::sin(2 * M_PI * (x + y) / 8.0) * std::sin(2 * M_PI * (x - y) / 8.0);
            // The weave adds up to ±3 and the grain up to ±3 around 52, so levels stay between 46
            // and 58; a level of 52 gives the bluish grey (50, 52, 56).
            const double level = 52 + 3.0 * weave + 6.0 * grain;
            const int v = int(std::lround(level));
            line[x] = qRgb(v - 2, v, v + 4);
        }
    }
    return image;
}

QImage shareBackdrop(int w, int h)
{
    QImage image = canvas(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(QPointF(0, 0), QPointF(0, h));
    fill.setColorAt(0, kBlue.lighter(115));
    fill.setColorAt(1, kBlue.darker(115));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    // Inset by one pixel, with a corner radius of 30% of the height, which is 13.2 for the 44-high
    // button.
    p.drawRoundedRect(QRectF(0, 0, w, h).adjusted(1, 1, -1, -1), h * 0.3, h * 0.3);
    // A speech bubble on the left; the button's text goes to its right.
    const qreal s = h * 0.5;
    const QRectF bubble(h * 0.32, (h - s) / 2 - s * 0.08, s * 1.25, s);
    QPainterPath path;
    path.addRoundedRect(bubble, s * 0.3, s * 0.3);
    QPainterPath tail;
    tail.moveTo(bubble.left() + s * 0.3, bubble.bottom() - 2);
    tail.lineTo(bubble.left() + s * 0.2, bubble.bottom() + s * 0.28);
    tail.lineTo(bubble.left() + s * 0.62, bubble.bottom() - 2);
    tail.closeSubpath();
    p.setBrush(Qt::white);
    p.drawPath(path.united(tail));
    p.setBrush(kBlue);
    // The dots sit at 0.33, 0.63 and 0.93 of s from the bubble's left edge; at s = 22 that is
    // 7.26, 13.86 and 20.46, inside its 27.5 width.
    for (int i = 0; i < 3; ++i)
        p.drawEllipse(
            QPointF(bubble.left() + s * (0.33 + 0.3 * i), bubble.center().y()), s * 0.08, s * 0.08);
    return image;
}

QImage upgradeScreen(int w, int h)
{
    QImage image = canvas(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(QPointF(0, 0), QPointF(0, h));
    sky.setColorAt(0, QColor(0x14, 0x1e, 0x3c));
    sky.setColorAt(0.5, QColor(0x5b, 0x3c, 0x88));
    sky.setColorAt(0.85, kOrange);
    sky.setColorAt(1, QColor(0xfd, 0xd8, 0x8a));
    p.fillRect(image.rect(), sky);
    QRadialGradient sun(QPointF(w * 0.72, h * 0.78), h * 0.45);
    sun.setColorAt(0, QColor(255, 240, 190, 230));
    sun.setColorAt(0.25, QColor(255, 200, 120, 120));
    sun.setColorAt(1, QColor(255, 180, 100, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(sun);
    // The radial gradient is painted over the whole image and is transparent beyond its radius.
    p.drawRect(image.rect());
    // Three mountain ranges, lighter towards the horizon.
    const qreal ranges[][4] = {
        {0.70, 0.08, 0.35, 0.30}, {0.80, 0.05, 0.55, 0.18}, {0.90, 0.03, 0.75, 0.08}};
    for (const auto &r : ranges) {
        QPainterPath m;
        m.moveTo(0, h);
        // Sampled every 4 pixels; with w = 640 the last sample lands exactly on the right edge.
        for (int x = 0; x <= w; x += 4) {
            const qreal t = qreal(x) / w;
            // At t = 0 in the first range, y = h × (0.70 − 0.08 sin 3.5) ≈ 0.728 h, which is 291
            // at h = 400.
            const qreal y =
                h * (r[0] - r[1] * std::sin(t * 7.0 + r[2] * 10) - r[1] * 0.6 * std::sin(t * 17.0));
            m.lineTo(x, y);
        }
        m.lineTo(w, h);
        m.closeSubpath();
        p.setBrush(QColor::fromHsvF(0.72, 0.45, r[3] + 0.05));
        p.drawPath(m);
    }
    // A few stars in the dark part of the sky.
    p.setBrush(QColor(255, 255, 255, 170));
    quint32 seed = 20261214;
    const auto next = [&seed] {
        // A linear congruential step from a fixed seed, so the stars fall in the same places on
        // every run.
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits divided by 2^24 give a value in [0, 1).
        return (seed >> 8) / qreal(1 << 24);
    };
    for (int i = 0; i < 60; ++i) {
        const qreal x = next() * w;
        // Multiplying two such values pulls the stars towards the top and keeps them within the
        // upper 45% of the height.
        const qreal y = next() * next() * h * 0.45;
        const qreal r = 0.6 + next() * 1.0;
        p.drawEllipse(QPointF(x, y), r, r);
    }
    return image;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    // Without an argument the pictures go to the current folder.
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(out);
    const auto save = [&](const QImage &image, const char *name) {
        // save() takes the PNG format from the file suffix.
        return image.save(out + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
    };
    // Using &= keeps going after a failed save, so every picture is attempted and the exit code is
    // 1 if any save failed.
    bool ok = save(appIcon(512), "Glarvin");
    ok &= save(alignIcon(64), "alignImagesIcon");
    ok &= save(imageAdd(64), "ImageAdd");
    ok &= save(imageRemove(64), "ImageRemove");
    ok &= save(upgradeToPro(64), "UpgradeToPro");
    ok &= save(dropImage(420, 320), "dropImage");
    ok &= save(shareBackdrop(220, 44), "twitter");
    ok &= save(upgradeScreen(640, 400), "UpgradeScreen");
    ok &= save(desktopTile(128), "defaultdesktop");
    return ok ? 0 : 1;
}
