// The welcome window's action list: its colours, painting, mouse and keys.
#include "welcomewindow.h"

#include "welcome/welcomecontrols.h"

#include "imaging/cgcolor.h"
#include "imaging/cgcontext.h"

#include "platform/cfstring.h"

#include "framework/memoryblock.h"

#include <QPainter>

#include <cmath>

namespace {

// Rows are a fractional 77.42 points apart, so rowAt and rowRect round each row's pixel edges.
constexpr float kRowPitch = 77.42f;

// These are positions in modeSwitcherColors. ModeSwitcher_Open pushes the colours in exactly this
// order, so the two must change together.
enum ColorIndex {
    kBand,
    kSeparator,
    kDisc,
    kHoverDisc,
    kBackground,
    kPressedBand,
    kPressedDisc,
    kOuterDisc,
};

} // namespace

int32_t WelcomeWindow::rowAt(int y)
{
    // floor rather than truncation, so a y above the list gives a negative row instead of row 0;
    // e.g. y 80 gives row 1 and y -5 gives -1.
    return int32_t(std::floor(double(y) / double(kRowPitch)));
}

QRect WelcomeWindow::rowRect(int32_t row, int width)
{
    // Both edges are rounded up the same way, so neighbouring rows share an edge with no gap: row
    // 1 runs from 78 to 155 (height 77) and row 2 from 155 to 233 (height 78).
    const int top = int(std::ceil(double(row) * double(kRowPitch)));
    const int bottom = int(std::ceil(double(row + 1) * double(kRowPitch)));
    return QRect(0, top, width, bottom - top);
}

QString WelcomeWindow::modeText(int32_t row) const
{
    // Rows out of range and empty slots give an empty string.
    if (row < 0 || row > upperBound() || !Modes[size_t(row)])
        return QString();
    return Modes[size_t(row)]->StringValue();
}

void WelcomeWindow::ModeSwitcher_Open()
{
    modeSwitcherColors.clear();
    modeSwitcherColors.push_back(CGColor::Grey(0.93f, 1));
    modeSwitcherColors.push_back(CGColor::Grey(0.78f, 1));
    modeSwitcherColors.push_back(CGColor::Grey(0.62f, 1));
    modeSwitcherColors.push_back(CGColor::TextColor(48));
    modeSwitcherColors.push_back(CGColor::ThemeColor(15));
    modeSwitcherColors.push_back(CGColor::Grey(0.86f, 1));
    modeSwitcherColors.push_back(CGColor::Black());
    modeSwitcherColors.push_back(CGColor::White());
}

void WelcomeWindow::ModeSwitcher_MouseMove(int, int y)
{
    const int32_t row = rowAt(y);
    // A row past the last one counts as none.
    modeHighlighted = row <= upperBound() ? row : -1;
    m_modeSwitcher->update();
}

void WelcomeWindow::ModeSwitcher_MouseExit()
{
    modeHighlighted = -1;
    m_modeSwitcher->update();
}

bool WelcomeWindow::ModeSwitcher_MouseDown(int, int y)
{
    const int32_t row = rowAt(y);
    // A press below the last row is not taken, and nothing is marked pressed.
    if (row > upperBound())
        return false;
    modeSelected = row;
    m_modeSwitcher->update();
    return true;
}

void WelcomeWindow::ModeSwitcher_MouseDrag(int, int y)
{
    const int32_t row = rowAt(y);
    // Dragging off the rows clears the pressed row, and dragging back sets it again.
    modeSelected = -1;
    if (row <= upperBound())
        modeSelected = row;
    m_modeSwitcher->update();
}

void WelcomeWindow::ModeSwitcher_MouseUp(int, int y)
{
    const int32_t row = rowAt(y);
    // Only a release on a valid row runs its mode, so a press dragged off the list does nothing;
    // the released row stays marked as pressed.
    modeSelected = -1;
    if (row >= 0 && row <= upperBound()) {
        modeSelected = row;
        ModeAction(modeText(row));
    }
}

bool WelcomeWindow::ModeSwitcher_KeyDown(const QString &key)
{
    // The first character's code picks the key: 30 and 31 move the keyboard highlight within 0 to
    // upperBound, and 32 runs the highlighted mode. Every key is reported as handled.
    const ushort code = key.isEmpty() ? 0 : key.at(0).unicode();
    switch (code) {
    case 30:
        modeSwitcherTabhighlight = std::max(modeSwitcherTabhighlight - 1, 0);
        m_modeSwitcher->update();
        break;
    case 31:
        modeSwitcherTabhighlight = std::min(modeSwitcherTabhighlight + 1, upperBound());
        m_modeSwitcher->update();
        break;
    case 32:
        ModeAction(modeText(modeSwitcherTabhighlight));
        break;
    default:
        break;
    }
    return true;
}

// Paint code in drawing order, each row's band, text, separator, disc and arrow in turn: kept as
// one sequence so the layering reads top to bottom.
void WelcomeWindow::ModeSwitcher_Paint(QPainter &painter)
{
    // The colours are loaded on the first paint if ModeSwitcher_Open has not run yet, so the
    // indexing below stays in range.
    if (modeSwitcherColors.size() < 8)
        ModeSwitcher_Open();
    welcome::ActionListCanvas *list = m_modeSwitcher;
    const std::shared_ptr<CGContext> context = CGContext::CreateWithGraphics(
        &painter,
        false,
        QRectF(list->TrueLeft(), list->TrueTop(), list->width(), list->height()),
        list->windowHeight());
    if (!context)
        return;
    CGContext &c = *context;
    const float W = float(list->width());
    const float H = float(list->height());
    c.SetLineCap(1);
    c.SetLineJoin(1);
    c.SetClipping(
        float(list->TrueLeft()), float(list->windowHeight() - (list->TrueTop() + H)), W, H);
    const auto &colors = modeSwitcherColors;
    c.setForeColor(colors[kBackground]);
    c.FillRect(CGRect{{0, 0}, {W, H}});

    std::shared_ptr<MemoryBlock> focusRect;
    // CG coordinates count upward, so row 0 is drawn at the top: its bottom b starts at H −
    // kRowPitch, and each following row moves down one pitch.
    float b = H - kRowPitch;
    for (int32_t i = 0; i <= upperBound(); ++i) {
        std::shared_ptr<CGColor> fill = colors[kBand];
        int32_t textColor = 8;
        std::shared_ptr<CGColor> disc = colors[kDisc];
        // Pressed wins over hover, so a row that is both pressed and hovered draws as pressed.
        if (i == modeSelected) {
            fill = colors[kPressedBand];
            textColor = 1;
            disc = colors[kPressedDisc];
        } else if (i == modeHighlighted) {
            textColor = 48;
            disc = colors[kHoverDisc];
        }
        c.SetFillColor(fill);
        // The band is 75.42 high from b + 1, two less than the pitch, so the background shows
        // between neighbouring bands.
        c.FillRect(CGRect{{0, b + 1}, {W, 75.42f}});
        c.DrawThemeCFString(
            Modes[size_t(i)], CGRect{{20, b}, {W - 20, kRowPitch}}, 0, textColor, 0, 4, 1);
        c.SetStrokeColor(colors[kSeparator]);
        c.DrawLine(0, b + 1, W, b + 1);
        c.SetFillColor(colors[kOuterDisc]);
        // A 20-point outer disc at x 215, with the 16-point disc drawn 2 points inside it on each
        // side.
        c.FillOval(CGRect{{215, b + 28}, {20, 20}});
        c.SetFillColor(disc);
        c.FillOval(CGRect{{217, b + 30}, {16, 16}});
        if (i == modeSwitcherTabhighlight && list->hasFocus()) {
            // The rectangle is four single-precision values: left 0, bottom b, width W and one
            // pitch high. The focus ring is drawn after the loop so it lies above every row.
            focusRect = MemoryBlock::Create(16);
            focusRect->setSingleValue(0, 0);
            focusRect->setSingleValue(4, b);
            focusRect->setSingleValue(8, W);
            focusRect->setSingleValue(12, kRowPitch);
        }
        c.SetStrokeColor(colors[kOuterDisc]);
        c.SetLineWidth(2);
        c.BeginPath();
        // The path runs out to the arrow's point and back along the same line, giving a chevron,
        // stroked with the round caps and joins set above.
        c.MoveToPoint(223, b + 34);
        c.AddLineToPoint(228, b + 38);
        c.AddLineToPoint(223, b + 42);
        c.AddLineToPoint(228, b + 38);
        c.EndPath();
        c.Drawpath(2);
        // The width goes back to 1 so the next row's separator is drawn thin.
        c.SetLineWidth(1);
        b -= kRowPitch;
    }
    if (focusRect)
        list->DrawFocusRect(context, focusRect);
}
