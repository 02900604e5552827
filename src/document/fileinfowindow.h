#pragma once

#include "controls/hudwindow.h"
#include "document/fileinfopainter.h"

#include <QImage>
#include <QPoint>

#include <functional>
#include <memory>
#include <vector>

class CGHUDScrollBar;
class CGImage;
class CGRectHelper;
class Pair;

// The file information panel: a narrow floating dark panel (350 points wide, 366 or more high)
// that shows one photo at a time, its thumbnail over a list of label/value rows (file facts, image
// facts, camera settings). There is one at a time, reached through FileInfoWindow::instance(); a
// closed panel is gone for good and the next use builds a new one.
//
// The list canvas CGRectHelper1 fills the panel below the title bar; the scroll bar myBar runs
// beside it, its value being the number of points the list is scrolled. The wheel over the list
// scrolls one point per point of wheel movement. The panel's top, left and height are stored under
// "FileInfoWindow.Size" when it closes (not flushed) and restored when it opens; the width never
// changes.
//
// GUI thread only.
class FileInfoWindow : public HUDWindow
{
    Q_OBJECT
public:
    FileInfoWindow();
    ~FileInfoWindow() override;

    // The open panel, or a new hidden one (whose Open has run).
    static FileInfoWindow &instance();
    // True from the panel's Open until its Close. The main window refreshes the panel on a
    // selection change only while it is true.
    static bool isOpen;

    // The rows in display order: Left the label, Right the value, both CFString objects.
    std::vector<std::shared_ptr<Pair>> data;
    // The photo whose thumbnail heads the list; nothing is painted while it is nil.
    std::shared_ptr<CGImage> MyImage;
    // Set by the first DisplayItem, which fades the panel in.
    bool hasDisplayed = false;

    CGRectHelper *CGRectHelper1() const { return m_list; }
    CGHUDScrollBar *myBar() const { return m_bar; }

    // Fills the panel for the photo at `path` (the photo list's location text: a "file://" URL or
    // a pasted picture's address) whose picture is `image`, and shows it; the first call on a panel
    // fades it in at the mouse. Never raises for a missing file or missing metadata: the rows that
    // cannot be had are left out.
    void DisplayItem(const QString &path, const std::shared_ptr<CGImage> &image);
    // Appends a row unless the value is empty (a single blank counts as a value).
    void AddData(const QString &label, const QString &value);

    // The rows as texts.
    fileinfopainter::Rows rows() const;
    // The list's layout for the current size, rows, photo and scroll offset.
    fileinfopainter::Layout currentLayout() const;

    // Where the mouse is, in global coordinates, for the fades (tests replace it).
    std::function<QPoint()> mousePosition;

    // The designed frame.
    static constexpr int kWidth = 350;
    static constexpr int kHeight = 400;
    static constexpr int kMinimumHeight = 366;
    static constexpr int kMaximumHeight = 32000;

protected:
    void Event_Open() override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool CGRectHelper1_MouseWheel(int x, int y, int deltaX, int deltaY);
    void CGRectHelper1_Paint(QPainter &g);
    void myBar_Changed();
    bool Event_CancelClose(bool appQuitting);
    void Event_Close();
    void restoreFrame();
    void layoutControls();
    int scrollOffset() const;
    const QImage &thumbnail(QSize size, qreal ratio);

    CGRectHelper *m_list = nullptr;
    CGHUDScrollBar *m_bar = nullptr;
    QImage m_thumbnail;
    const CGImage *m_thumbnailOf = nullptr;
    bool m_closing = false;
};
