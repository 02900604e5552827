#include "document/fileinfowindow.h"

#include "document/fileinforows.h"
#include "document/mainwindow.h"

#include "app/application.h"
#include "app/appkit2011.h"
#include "controls/cghudscrollbar.h"
#include "controls/cgrecthelper.h"
#include "imaging/cgimage.h"
#include "kit/ifkwindowextensions.h"
#include "platform/cfarray.h"
#include "platform/cfnumber.h"
#include "platform/cfstring.h"
#include "platform/prefs.h"

#include "framework/exceptions.h"
#include "framework/guard.h"
#include "framework/pair.h"

#include <QCloseEvent>
#include <QCursor>
#include <QPainter>
#include <QPointer>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace {

QPointer<FileInfoWindow> s_open;

// Canvas and scroll bar places (points from the window's top-left corner). The canvas keeps all
// four edges; the bar keeps its top, right and bottom edges, leaving the corner to the resize grip.
constexpr int kListTop = 19;
constexpr int kListWidth = 330;
constexpr int kBarLeft = 330;
constexpr int kBarTop = 26;
constexpr int kBarWidth = 16;
constexpr int kBarBottomGap = 25;

// The stored frame as top, left and height; nothing unless the value is an array of at least
// three numbers (a damaged or hand-edited preference file must not place the panel anywhere).
std::optional<std::array<int, 3>> storedFrame()
{
    std::shared_ptr<CFArray> stored;
    try {
        stored = Prefs::fileInfoWindowSize();
    } catch (const RuntimeException &) {
        return std::nullopt; // no preference domain to read (no main bundle)
    }
    if (!stored || !stored->Handle() || stored->Count() < 3)
        return std::nullopt;
    std::array<int, 3> frame{};
    for (int i = 0; i < 3; ++i) {
        CFTypeRef element = stored->GetValue(i);
        if (!element || CFGetTypeID(element) != CFNumberGetTypeID())
            return std::nullopt;
        frame[size_t(i)] = CFNumber::ConvertToInteger(element, true);
    }
    return frame;
}

} // namespace

bool FileInfoWindow::isOpen = false;

FileInfoWindow &FileInfoWindow::instance()
{
    if (!s_open || !FileInfoWindow::isOpen)
        s_open = new FileInfoWindow;
    return *s_open;
}

FileInfoWindow::FileInfoWindow()
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Untitled"));
    setMinimumSize(kWidth, kMinimumHeight);
    setMaximumSize(kWidth, kMaximumHeight);
    resize(kWidth, kHeight);
    mousePosition = [] {
        return QCursor::pos();
    };

    m_list = new CGRectHelper(this);
    m_list->setObjectName(QStringLiteral("CGRectHelper1"));
    m_list->setAttribute(Qt::WA_OpaquePaintEvent, false);
    m_list->installEventFilter(this);
    connect(m_list, &CGRectHelper::Open, this, [this] {
        m_list->setUseFocusRing(false);
        m_list->setAcceptFocus(true);
    });

    m_bar = new CGHUDScrollBar(this);
    m_bar->setObjectName(QStringLiteral("myBar"));
    m_bar->Minimum = 0;
    m_bar->setMaximum(0);
    m_bar->setValue(0);
    m_bar->PageSize = 0;
    guardedConnect(m_bar, &CGHUDScrollBar::Changed, this, [this] { myBar_Changed(); });
    layoutControls();

    // Opening runs now, so a new panel is open (and placed) before anyone shows it.
    ensurePolished();
}

FileInfoWindow::~FileInfoWindow()
{
    if (s_open == this)
        isOpen = false;
}

void FileInfoWindow::Event_Open()
{
    isOpen = true;
    ResizableHUD = true;
    restoreFrame();
    HUDWindow::Event_Open();
}

void FileInfoWindow::restoreFrame()
{
    const auto frame = storedFrame();
    if (!frame)
        return;
    const int height = std::clamp((*frame)[2], kMinimumHeight, kMaximumHeight);
    setGeometry((*frame)[1], (*frame)[0], kWidth, height);
    layoutControls(); // a hidden window gets its resize event only when shown
    // A frame stored on a screen that is no longer there would leave the panel out of reach.
    try {
        ifkWindowExtensions::EnsureIsOnScreen(this);
    } catch (const RuntimeException &) {
        // No screen at all: nothing to keep the panel on.
    }
}

void FileInfoWindow::layoutControls()
{
    m_list->setGeometry(0, kListTop, kListWidth, std::max(0, height() - kListTop));
    m_bar->setGeometry(
        kBarLeft, kBarTop, kBarWidth, std::max(0, height() - kBarTop - kBarBottomGap));
}

void FileInfoWindow::resizeEvent(QResizeEvent *event)
{
    HUDWindow::resizeEvent(event);
    layoutControls();
}

void FileInfoWindow::AddData(const QString &label, const QString &value)
{
    if (value.isEmpty())
        return;
    data.push_back(Pair::Create(Variant(std::make_shared<CFString>(label)),
                                Variant(std::make_shared<CFString>(value))));
}

fileinfopainter::Rows FileInfoWindow::rows() const
{
    fileinfopainter::Rows texts;
    texts.reserve(qsizetype(data.size()));
    for (const auto &row : data) {
        const auto label = row->Left().ObjectValue<CFString>();
        const auto value = row->Right().ObjectValue<CFString>();
        texts.append(
            {label ? label->StringValue() : QString(), value ? value->StringValue() : QString()});
    }
    return texts;
}

void FileInfoWindow::DisplayItem(const QString &path, const std::shared_ptr<CGImage> &image)
{
    data.clear();
    MyImage = image;
    const QString title = fileinforows::addRows(
        path, image, [this](const QString &label, const QString &value) { AddData(label, value); });
    setWindowTitle(title);

    // Floats over the document window it describes.
    if (auto *main = MainWindow::openWindow(); main && main->windowHandle()) {
        winId();
        if (QWindow *own = windowHandle())
            own->setTransientParent(main->windowHandle());
    }

    if (!hasDisplayed) {
        hide();
        const QPoint mouse = mousePosition();
        ifkWindowExtensions::Animate(this,
                                     ifkWindowExtensions::kFade,
                                     ifkWindowExtensions::kShow,
                                     mouse.y() - 5,
                                     mouse.x() - 5,
                                     10,
                                     10);
        hasDisplayed = true;
    }
    m_list->update();
    show();
    update();
}

int FileInfoWindow::scrollOffset() const
{
    return m_bar->Maximum() != 0 ? m_bar->Value() : 0;
}

fileinfopainter::Layout FileInfoWindow::currentLayout() const
{
    const QSize imageSize = MyImage ? QSize(MyImage->Width(), MyImage->Height()) : QSize();
    return fileinfopainter::layout(
        m_list->size(), imageSize, rows(), scrollOffset(), fileinfopainter::font());
}

const QImage &FileInfoWindow::thumbnail(QSize size, qreal ratio)
{
    // The photo is scaled once per size, not on every paint (the wheel repaints often).
    const QSize pixels = (QSizeF(size) * ratio).toSize();
    if (m_thumbnailOf != MyImage.get() || m_thumbnail.size() != pixels) {
        m_thumbnailOf = MyImage.get();
        const QImage picture = MyImage->PictureValue();
        m_thumbnail = picture.isNull() || pixels.isEmpty()
                          ? QImage()
                          : picture.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        m_thumbnail.setDevicePixelRatio(ratio);
    }
    return m_thumbnail;
}

void FileInfoWindow::CGRectHelper1_Paint(QPainter &g)
{
    if (!MyImage)
        return;
    const QFont font = fileinfopainter::font();
    const fileinfopainter::Rows texts = rows();
    const int scroll = scrollOffset();
    const fileinfopainter::Layout layout = fileinfopainter::layout(
        m_list->size(), QSize(MyImage->Width(), MyImage->Height()), texts, scroll, font);
    const QSize thumbSize(int(std::ceil(layout.thumbnail.width())),
                          int(std::ceil(layout.thumbnail.height())));
    fileinfopainter::paint(
        g, layout, thumbnail(thumbSize, m_list->devicePixelRatioF()), texts, font);
    m_bar->setMaximum(layout.scrollMaximum);
    // A shorter list pulls the scroll value down: paint again at the offset it now has.
    if (scrollOffset() != scroll)
        m_list->update();
}

bool FileInfoWindow::CGRectHelper1_MouseWheel(int x, int y, int deltaX, int deltaY)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
    Q_UNUSED(deltaX);
    m_bar->setValue(
        int32_t(std::clamp<qint64>(qint64(m_bar->Value()) + deltaY, INT32_MIN, INT32_MAX)));
    return true;
}

void FileInfoWindow::myBar_Changed()
{
    m_list->update();
}

bool FileInfoWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_list)
        return HUDWindow::eventFilter(watched, event);
    if (event->type() == QEvent::Paint) {
        QPainter g(m_list);
        guarded([&] { CGRectHelper1_Paint(g); });
        return true;
    }
    if (event->type() == QEvent::Wheel) {
        auto *wheel = static_cast<QWheelEvent *>(event);
        // One unit per point scrolled, as over the scroll bar beside the list.
        const QPoint points = CGHUDScrollBar::wheelPoints(*wheel);
        const QPoint at = wheel->position().toPoint();
        return guardedOr(
            true, [&] { return CGRectHelper1_MouseWheel(at.x(), at.y(), points.x(), points.y()); });
    }
    return HUDWindow::eventFilter(watched, event);
}

bool FileInfoWindow::Event_CancelClose(bool appQuitting)
{
    Q_UNUSED(appQuitting);
    auto frame = CFArray::CreateMutable();
    for (int value : {geometry().top(), geometry().left(), height()})
        frame->AddValue(std::make_shared<CFNumber>(Variant(qint32(value))));
    Prefs::setFileInfoWindowSize(frame);
    return false;
}

void FileInfoWindow::Event_Close()
{
    isOpen = false;
    if (s_open == this)
        s_open = nullptr;
}

void FileInfoWindow::closeEvent(QCloseEvent *event)
{
    if (m_closing) {
        event->accept();
        return;
    }
    const AppKit2011 *app = shell::applicationOrNull();
    const bool quitting = app && app->isQuitting();
    if (guardedOr(false, [&] { return Event_CancelClose(quitting); })) {
        event->ignore();
        return;
    }
    m_closing = true;
    guarded([this] { Event_Close(); });
    if (quitting || !isVisible()) {
        event->accept();
        return;
    }
    // Fades out toward the mouse; the panel is deleted once the fade has hidden it.
    event->ignore();
    const QPoint mouse = mousePosition();
    ifkWindowExtensions::Animate(this,
                                 ifkWindowExtensions::kFade,
                                 ifkWindowExtensions::kHide,
                                 mouse.y() - 5,
                                 mouse.x() - 5,
                                 10,
                                 10);
}

void FileInfoWindow::hideEvent(QHideEvent *event)
{
    HUDWindow::hideEvent(event);
    if (m_closing)
        deleteLater();
}
