/*
 * Tests, with GoogleTest and QTest, how the main window's toolbar and its File Close look and act
 * for a user. The fixture shows and activates the shared window before any check, because button
 * geometry and popups depend on an exposed, active window. The first test finds each toolbar
 * button through the ToolbarView's mapping from item handle to QAction to widget. It then opens
 * the customise sheet through the application's menu dispatch and compares that sheet's list rows
 * with the same labels. Other tests right-click empty stretches and expect no popup, or close the
 * window through the File menu and watch a fading picture take its place.
 */
#include "documentfixture.h"

#include "document/maintoolbar.h"
#include "document/mainwindow.h"

#include "app/appkit2011.h"
#include "app/application.h"
#include "app/menuitem.h"
#include "kit/hitoolbar.h"
#include "kit/hitoolbaritem.h"
#include "kit/toolbarcustomizedialog.h"
#include "kit/toolbarview.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace documenttest;

namespace {

class MainToolbarTest : public WindowTest
{
protected:
    // The main window, shown and active, as a user finds it.
    MainWindow &activeWindow()
    {
        MainWindow &w = window();
        w.show();
        w.activateWindow();
        // The failure is a non-fatal expectation, so the reference is still returned and the
        // caller's own checks show what went wrong.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
        return w;
    }
};

// The window's frame once the window system has settled it: the same before and after the
// program and the window system have caught up with each other (a frame read earlier may still
// change by a size the window system reports late, on a loaded machine).
QRect settledFrame(QWidget &w)
{
    // Geometry read before the window is exposed has not yet been set by the window system, so the
    // wait starts only after exposure.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
    QRect frame;
    // Each poll reads the frame, flushes pending requests to the window system, then accepts only
    // if both the widget and its native window still report that frame; on timeout the last frame
    // read is returned with a recorded failure.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        frame = w.geometry();
        QGuiApplication::sync();
        return w.geometry() == frame && w.windowHandle()->geometry() == frame;
    }));
    return frame;
}

void artefact(QWidget *widget, const QString &name)
{
    // The grab is saved under the "document" artefact folder with the given file name, and the
    // save result is not checked.
    widget->grab().save(testenv::artefactFolder(QStringLiteral("document")) + QLatin1Char('/') +
                        name);
}

} // namespace

TEST_F(MainToolbarTest, ItemsShowTheirLabelsAsTheCustomiseSheetDoesAndStandAtOneSize)
{
    MainWindow &w = activeWindow();
    auto *view = w.findChild<ToolbarView *>();
    ASSERT_NE(view, nullptr);
    struct Item
    {
        const char *identifier;
        const char *label;
    };
    // Each identifier is paired with the one label expected both on its toolbar button and on its
    // row in the customise sheet.
    const Item items[] = {
        {"toolbar.Glarvin.Add", "Add Photos..."},
        {"toolbar.Glarvin.Remove", "Remove"},
        {"toolbar.Glarvin.AlignImages", "Align Photos"},
        {"toolbar.Glarvin.SaveHDR", "Save HDR..."},
        {"toolbar.Glarvin.upgradeToPro", "Upgrade to Glarvin Pro"},
    };
    QList<QRect> buttons;
    for (const Item &item : items) {
        SCOPED_TRACE(item.identifier);
        // Item to handle to the view's QAction to the widget the view made for it; that widget
        // must be a QToolButton for the label and icon checks.
        const auto toolbarItem = w.myToolBar()->Item(QLatin1String(item.identifier));
        ASSERT_TRUE(toolbarItem);
        auto *button = qobject_cast<QToolButton *>(
            view->widgetForAction(view->actionOf(toolbarItem->Handle())));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), QLatin1String(item.label));
        // actualSize never exceeds the size asked for, so equality means the icon can supply a
        // pixmap at least as large as the toolbar's icon size.
        EXPECT_EQ(button->icon().actualSize(view->iconSize()), view->iconSize())
            << "a picture as large as the toolbar's";
        buttons << button->geometry();
    }
    // Buttons are compared with the first: a label wrapped onto two lines would make its button
    // taller, and a taller button would also shift its top in a centred row.
    for (const QRect &button : buttons) {
        EXPECT_EQ(button.top(), buttons.first().top());
        EXPECT_EQ(button.height(), buttons.first().height()) << "so the labels stand on one line";
    }
    artefact(view, QStringLiteral("main-toolbar-active.png"));

    // The customise command is dispatched by its menu name, exactly as a menu choice would be; a
    // false result means nothing handled it.
    ASSERT_TRUE(
        shell::applicationOrNull()->dispatchMenuChoice(QStringLiteral("ViewCustomizeToolbar")));
    ToolbarCustomizeDialog *sheet = nullptr;
    // The sheet is found by type among the window's children and may become visible only after
    // events run, so the lookup is polled.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        sheet = w.findChild<ToolbarCustomizeDialog *>();
        return sheet && sheet->isVisible();
    }));
    // Rows carry their toolbar identifier under Qt::UserRole; only rows whose identifier is in the
    // table above are checked, and any other row is ignored.
    for (QListWidget *list : {sheet->strip(), sheet->palette()}) {
        for (int row = 0; row < list->count(); ++row) {
            const QString identifier = list->item(row)->data(Qt::UserRole).toString();
            for (const Item &item : items) {
                if (identifier == QLatin1String(item.identifier)) {
                    EXPECT_EQ(list->item(row)->text(), QLatin1String(item.label));
                }
            }
        }
    }
    artefact(view, QStringLiteral("main-toolbar-inactive.png"));
    // Done ends the sheet before the fixture tears down the window.
    sheet->doneButton()->click();
}

TEST_F(MainToolbarTest, RightClickOnTheToolbarOrTheMenuBarOpensNoMenu)
{
    MainWindow &w = activeWindow();
    auto *view = w.findChild<ToolbarView *>();
    ASSERT_NE(view, nullptr);
    ASSERT_NE(w.menuBar(), nullptr);
    // An empty stretch of each: the toolbar's middle (a flexible space), the menu bar's right end.
    const QPoint places[] = {
        view->mapTo(&w, QPoint(view->width() / 2, view->height() / 2)),
        w.menuBar()->mapTo(&w, QPoint(w.menuBar()->width() - 10, w.menuBar()->height() / 2)),
    };
    // Both points are already in window coordinates, which the click on the native window expects.
    for (const QPoint &at : places) {
        SCOPED_TRACE(testing::Message() << at.x() << "," << at.y());
        QTest::mouseClick(w.windowHandle(), Qt::RightButton, Qt::NoModifier, at);
        // Lets any context menu that the click requested open before the popup check.
        QCoreApplication::processEvents();
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        // A popup that did open is closed so it cannot swallow the next click and spoil the
        // following case.
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
        EXPECT_TRUE(view->isVisible());
    }
}

TEST_F(MainToolbarTest, FileCloseFadesTheWindowOut)
{
    MainWindow &w = activeWindow();
    // The frame is read before closing, because the fading picture must stand exactly where the
    // window was.
    const QRect frame = settledFrame(w);
    AppKit2011 *app = shell::applicationOrNull();
    // Menu item triggers are routed to the application's dispatch by item name, and the chooser is
    // cleared right after so no later test inherits it.
    MenuItem::setChooser([app](MenuItem &item) { app->dispatchMenuChoice(item.Name()); });
    app->MenuBar()->FindItem(QStringLiteral("FileClose"))->action()->trigger();
    MenuItem::setChooser({});
    EXPECT_FALSE(MainWindow::isOpen()) << "closed at once";

    // Returns the first visible top-level widget with the fading picture's object name, or null
    // once it has gone.
    const auto fading = [] {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (top->objectName() == QLatin1String("ifkFadingPicture") && top->isVisible())
                return top;
        }
        return static_cast<QWidget *>(nullptr);
    };
    QWidget *picture = fading();
    ASSERT_NE(picture, nullptr) << "the window's picture fades where it was";
    EXPECT_EQ(picture->geometry(), frame);
    // Opacity dropping below 0.9 shows that the fade has begun, rather than the picture merely
    // being shown.
    EXPECT_TRUE(QTest::qWaitFor([&] { return picture->windowOpacity() < 0.9; }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !fading(); }));
}
