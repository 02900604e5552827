/*
 * Runs a modal menu of choices. Display appends a button per caption, a divider and a cancel
 * button with ID -1 to the list, then sizes the window to the list. It places the window under the
 * cursor within the screen and runs a nested modal loop. A click in the list, a caption's first
 * letter or Escape typed into the focused field calls Finished. Finished hides the window with a
 * transition and closes it once hidden, which ends the loop and lets Display return action.
 */
#include "controls/zorezudazumenu.h"

#include "controls/controlstheme.h"
#include "controls/blackdynamiccontrollist.h"
#include "controls/hudwindow.h"

#include "app/app.h"
#include "app/constants.h"
#include "kit/ifkwindowextensions.h"
#include "imaging/cgcolor.h"
#include "imaging/cgcontext.h"
#include "imaging/themetext.h"

#include "framework/guard.h"
#include "framework/nestedloop.h"

#include <QApplication>
#include <QCursor>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>

#include <algorithm>

namespace {

std::function<QString()> &displayNameProvider()
{
    // Replaceable through setDisplayNameProvider; by default it asks the application for its
    // display name.
    static std::function<QString()> provider = [] {
        return App().DisplayName();
    };
    return provider;
}

// The list keeps 50 points beyond each side of the window, starts 24 points below its top and ends
// 20 points above its bottom.
constexpr int kListTop = 24;
constexpr int kListBottomMargin = 20;
constexpr int kListSideOverhang = 50;
// The title: the small emphasised system font, in a box 20 points in from each side.
constexpr int kTitleFont = 2;
constexpr int kTitleInset = 20;

} // namespace

zoreZUdazuMenu::zoreZUdazuMenu(QWidget *parent)
    : QDialog(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setAttribute(Qt::WA_TranslucentBackground, true);
    setAutoFillBackground(false);
    // The size is set before the list exists, so resizeEvent skips its m_list step here.
    Layout();
    CreateControls();
    hide();
}

zoreZUdazuMenu::~zoreZUdazuMenu() = default;

std::function<QString()> zoreZUdazuMenu::setDisplayNameProvider(std::function<QString()> provider)
{
    // The previous provider is handed back so a caller, such as a test, can restore it.
    std::function<QString()> previous = std::move(displayNameProvider());
    displayNameProvider() = std::move(provider);
    return previous;
}

void zoreZUdazuMenu::Layout()
{
    setMinimumSize(64, 64);
    setMaximumSize(32000, 32000);
    resize(250, 144);
    setWindowTitle(QStringLiteral("Untitled"));
    setSizeGripEnabled(false);
}

void zoreZUdazuMenu::CreateControls()
{
    m_list = new blackDynamicControlList(this);
    m_list->setObjectName(QStringLiteral("list"));
    // These numbers equal what resizeEvent derives for 250 by 144: 250 + 2 × 50 = 350 wide and 144
    // - 24 - 20 = 100 high.
    m_list->setGeometry(-kListSideOverhang, kListTop, 350, 100);
    m_list->rowHeight = 23;
    m_list->cHeight = 19;
    m_list->TextSize = 1;
    m_list->LiveMode = true;
    m_list->setEraseBackground(true);
    m_list->setAcceptFocus(false);
    guardedConnect(
        m_list,
        &blackDynamicControlList::Changed,
        this,
        [this](const std::shared_ptr<dynamicControl> &element) { list_Changed(m_list, element); });

    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("AutoSelTextField1"));
    m_field->setGeometry(297, 14, 80, 22);
    // Key presses in the field go through eventFilter, where they choose items.
    m_field->installEventFilter(this);
}

int32_t zoreZUdazuMenu::Display(const QStringList &captions, QWidget *parent)
{
    const QString parentTitle = parent ? parent->windowTitle() : QString();
    // The " - name" suffix is kept separately so shownTitle can shorten only the parent's part.
    m_titleEnd = QStringLiteral(" - ") + displayNameProvider()();
    setWindowTitle(parentTitle + m_titleEnd);

    for (int i = 0; i < captions.size(); ++i)
        m_list->control.push_back(std::make_shared<EMCButton>(int32_t(i), captions.at(i)));
    m_list->control.push_back(std::make_shared<EMCDivider>(QString()));
    QString cancel = constants::kCancel();
    const qsizetype amp = cancel.indexOf(QLatin1Char('&'));
    // Only the first '&' is removed: "&Cancel" becomes "Cancel".
    if (amp >= 0)
        cancel.remove(amp, 1);
    m_list->control.push_back(std::make_shared<EMCButton>(-1, cancel));
    m_list->cHeight = 22;
    m_list->rowHeight = 26;
    // The larger rows are set before CalcPageHeight, so the window height is computed from them.
    m_list->TextSize = 0;

    const int w = width();
    // The window is as tall as the list's page plus 44 points for the title and bottom margin.
    const int h = m_list->CalcPageHeight() + kListTop + kListBottomMargin;
    resize(w, h);
    const QPoint mouse = QCursor::pos();
    // The menu is centred on the cursor, 7 points above it: with width 250 and the mouse at (600,
    // 400), left is 475 and top 393.
    int left = int(double(mouse.x()) - double(w) / 2);
    int top = mouse.y() - 7;
    move(left, top);
    QScreen *screen = QGuiApplication::screens().value(ifkWindowExtensions::isOnScreen(this));
    const QRect area =
        screen ? screen->availableGeometry() : QRect(left - 5, top - 5, w + 10, h + 10);
    top = std::max(top, area.top() + 5);
    left = std::max(left, area.left() + 5);
    if (left + w > area.left() + area.width() - 5)
        left = area.left() + area.width() - w - 5;
    // Kept on the screen below as well: the general keep-on-screen rule would also reserve room
    // for a title bar this window does not have, and push a menu opened near the top edge down.
    if (h > area.height() - 10)
        resize(w, std::max(area.height() - 10, minimumHeight()));
    // When the window still cannot fit, the max keeps the top edge inside. Example: area height
    // 1080 at top 0, height 200 and top 1000 gives top 875.
    if (top + height() > area.top() + area.height() - 5)
        top = std::max(area.top() + 5, area.top() + area.height() - 5 - height());
    move(left, top);

    // Pending events run before the transition. A choice made meanwhile sets m_finished, and the
    // check below then skips the modal run.
    QCoreApplication::processEvents();
    ifkWindowExtensions::Animate(this,
                                 ifkWindowExtensions::kGenie,
                                 ifkWindowExtensions::kShow,
                                 y() - 5,
                                 int(x() + width() / 2.0),
                                 5,
                                 5);
    // The field must hold the focus for typed letters and Escape to reach eventFilter.
    m_field->setFocus(Qt::OtherFocusReason);
    if (!m_finished) {
        const framework::NestedLoop loop;
        exec();
    }
    // The chosen ID; -1 for cancel. Escape leaves the value as it was.
    return action;
}

void zoreZUdazuMenu::Finished()
{
    // Repeat calls, such as a key after a click, do nothing.
    if (m_finished)
        return;
    m_finished = true;
    // The window closes when the transition has hidden it (hideEvent), which ends the modal run.
    ifkWindowExtensions::Animate(this,
                                 ifkWindowExtensions::kGenie,
                                 ifkWindowExtensions::kHide,
                                 y() - 5,
                                 int(x() + width() / 2.0),
                                 5,
                                 5);
    // When the transition has already hidden the window, no hideEvent follows, so the close
    // happens here.
    if (!isVisible())
        close();
}

void zoreZUdazuMenu::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    // Only a hide after Finished closes the dialog; other hides leave the modal run going.
    if (m_finished)
        close();
}

void zoreZUdazuMenu::list_Changed(blackDynamicControlList *sender,
                                  const std::shared_ptr<dynamicControl> &element)
{
    Q_UNUSED(sender);
    // An empty selection, or one after the answer is given, changes nothing.
    if (!element || m_finished)
        return;
    action = element->ID;
    Finished();
}

bool zoreZUdazuMenu::AutoSelTextField1_KeyDown(QLineEdit *sender, const QString &key)
{
    Q_UNUSED(sender);
    // The answer is given once; keys typed while the window goes away change nothing.
    if (m_finished)
        return false;
    if (key == QString(QChar(27))) {
        Finished();
        return false;
    }
    const auto &elements = m_list->control;
    // The bound i + 1 < size leaves out the last element, the cancel button, and elements that are
    // not EMCButton are skipped. The first caption in list order wins, case-insensitively: with
    // "Open" and "Save", the key "s" gives action 1.
    for (size_t i = 0; i + 1 < elements.size(); ++i) {
        const auto *button = dynamic_cast<const EMCButton *>(elements[i].get());
        if (!button)
            continue;
        const QString first = button->captionText().left(1);
        if (!first.isEmpty() && first.compare(key, Qt::CaseInsensitive) == 0) {
            action = int32_t(i);
            Finished();
            return false;
        }
    }
    // Returning false lets the key reach the field as well.
    return false;
}

void zoreZUdazuMenu::Event_Paint()
{
    QPainter g(this);
    const std::shared_ptr<CGContext> context = CGContext::CreateWithGraphics(&g, true);
    if (!context)
        return;
    CGContextRef c = context->Handle;
    const float w = float(width());
    const float h = float(height());
    context->SaveState();
    context->ClearRect(CGRect{{0, 0}, {w, h}});
    context->SetFillColor(HUDWindow::HUDColor());
    context->SetShadow(0, 0, 0);

    CGContextTranslateCTM(c, 0, h);
    CGContextScaleCTM(c, 1, -1);
    // The body has corners of radius 20 and is filled without a clip; the second flip restores the
    // orientation for the title.
    controls::addRoundedOutline(c, w, h, 20);
    CGContextFillPath(c);
    CGContextTranslateCTM(c, 0, h);
    CGContextScaleCTM(c, 1, -1);

    context->DrawThemeText(shownTitle(),
                           CGRect{{float(kTitleInset), 0}, {w - 2 * kTitleInset, 19}},
                           kTitleFont,
                           -2,
                           1,
                           1,
                           1);
    context->RestoreState();
    context->Close();
}

QString zoreZUdazuMenu::shownTitle() const
{
    const QString title = windowTitle();
    const std::optional<QFont> font = theme::fontForId(kTitleFont);
    // Without the title font or the stored suffix, the title is returned as is, and the drawing
    // shortens it if needed.
    if (!font || m_titleEnd.isEmpty() || !title.endsWith(m_titleEnd))
        return title;
    const QFontMetricsF metrics(*font);
    const qreal room = width() - 2 * kTitleInset;
    if (metrics.horizontalAdvance(title) <= room)
        return title;
    const qreal roomForParent = room - metrics.horizontalAdvance(m_titleEnd);
    // Without room for a piece of the parent's title the drawing shortens the whole one.
    if (roomForParent <= metrics.horizontalAdvance(QChar(0x2026)))
        return title;
    const QString parentTitle = title.left(title.size() - m_titleEnd.size());
    // Only the parent's part is elided, so the suffix stays whole. Example: "Very long document
    // name - App" might become "Very long doc… - App".
    return metrics.elidedText(parentTitle, Qt::ElideRight, roomForParent) + m_titleEnd;
}

bool zoreZUdazuMenu::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const QString text = key->key() == Qt::Key_Escape ? QString(QChar(27)) : key->text();
        // The handler's result decides whether the field still receives the key; Escape arrives as
        // character 27.
        return guardedOr(false, [&] { return AutoSelTextField1_KeyDown(m_field, text); });
    }
    return QDialog::eventFilter(watched, event);
}

void zoreZUdazuMenu::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    guarded([this] { Event_Paint(); });
}

void zoreZUdazuMenu::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    if (m_list) {
        // The list stays 50 points wider than the window on each side and fills the height between
        // the title and the bottom margin.
        m_list->setGeometry(-kListSideOverhang,
                            kListTop,
                            width() + 2 * kListSideOverhang,
                            height() - kListTop - kListBottomMargin);
    }
}

void zoreZUdazuMenu::keyPressEvent(QKeyEvent *event)
{
    // Escape and Return are the field's (and so the menu's own rule), never the dialog's
    // reject and default-button handling.
    event->ignore();
}
