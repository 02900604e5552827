// Pictures of the kit's controls and windows (artefacts/kit/kit-*.png) for people to look at; run
// under xvfb-run for the desktop's own rendering. Each test also checks that the picture holds
// paint.
#include "kit/ifkbuttonlite.h"
#include "kit/ifkslider.h"
#include "kit/ifkwindowextensions.h"

#include "kit/toolbarcustomizedialog.h"
#include "kit/toolbarview.h"

#include "kittestutil.h"
#include "toolbarfixture.h"

#include "framework/folderitem.h"

#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// Builds the full path of a picture inside the kit artefact folder, where the tests below save
// kit-controls.png, kit-toolbar.png and kit-customize.png.
QString artefact(const QString &name)
{
    return QDir(testenv::artefactFolder(QStringLiteral("kit"))).absoluteFilePath(name);
}

// The number of distinct colours: a blank picture has one or two.
int colours(const QImage &image)
{
    // A set keeps each pixel value once, so the count grows only with new colours: a 560 by 330
    // grab reads 184,800 pixels, yet a blank one still gives one or two entries.
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            seen.insert(image.pixel(x, y));
    }
    return int(seen.size());
}

TEST(KitGallery, SlidersAndHelpButton)
{
    // Every control ends up parented to this stack window through the grid, so all of them go when
    // the test returns.
    QWidget window;
    window.setWindowTitle(QStringLiteral("Kit gallery"));
    window.resize(560, 330);
    auto *grid = new QGridLayout(&window);
    int row = 0;
    // Puts the caption in column 0 and the control in column 1 of the current row, then moves on,
    // so rows appear in call order.
    auto addRow = [&](const QString &caption, QWidget *control) {
        grid->addWidget(new QLabel(caption), row, 0);
        grid->addWidget(control, row, 1, Qt::AlignLeft | Qt::AlignVCenter);
        ++row;
    };
    // Makes a slider from 0 to 300 with four tick marks and a fixed 149 by 24 size; callers change
    // kind, size, ticks or width afterwards for the other variants.
    auto strength = [](int32_t value, bool live, bool enabled) {
        auto *s = new ifkSlider;
        s->Minimum = 0;
        s->Maximum = 300;
        s->LiveScroll = live;
        s->NumTickMarks = 4;
        s->TickDirection = 1;
        s->setSize(2);
        s->setFixedSize(149, 24);
        s->setValue(value);
        s->setEnabled(enabled);
        return s;
    };
    addRow(QStringLiteral("Strength 100"), strength(100, true, true));
    addRow(QStringLiteral("Strength 300, disabled"), strength(300, true, false));
    // Kept in a variable because the press below must land on it; its caption describes a drag
    // while live scroll is off.
    auto *ghosted = strength(50, false, true);
    addRow(QStringLiteral("Dragging without live scroll"), ghosted);
    auto *plain = strength(150, true, true);
    plain->NumTickMarks = 0;
    plain->setFixedSize(200, 24);
    addRow(QStringLiteral("No tick marks"), plain);
    auto *bar = strength(120, true, true);
    bar->setKind(1);
    bar->setSize(0);
    bar->setFixedSize(200, 20);
    addRow(QStringLiteral("Progress bar"), bar);
    auto *track = strength(40, true, true);
    track->setKind(3);
    track->setSize(0);
    track->setFixedSize(200, 16);
    addRow(QStringLiteral("Scroll track"), track);

    // A plain container holds three buttons at fixed positions instead of a layout, so its 150 by
    // 24 size must cover the last button's right edge at 80 + 60 = 140.
    auto *buttons = new QWidget;
    auto *help = new ifkButtonLite(buttons);
    help->Kind = 34;
    help->setGeometry(0, 0, 22, 22);
    auto *pressed = new ifkButtonLite(buttons);
    pressed->Kind = 34;
    pressed->setGeometry(40, 0, 22, 22);
    auto *push = new ifkButtonLite(buttons);
    push->Kind = 0;
    push->setGeometry(80, 0, 60, 22);
    buttons->setFixedSize(150, 24);
    addRow(QStringLiteral("Help button, pressed, push"), buttons);
    ifkWindowExtensions::SetContentBorderThickness(&window, 0, 35, true);

    // Presses are sent only after the window is shown and active, so the widgets have their final
    // geometry and mapToGlobal gives real screen points.
    ASSERT_TRUE(kittest::showActive(&window));
    kittest::sendMouse(ghosted, QEvent::MouseButtonPress, QPoint(120, 12));
    // The point 11,11 is the centre of the 22 by 22 button, so the press lands inside it.
    kittest::sendMouse(pressed, QEvent::MouseButtonPress, QPoint(11, 11));

    // The grab happens while both presses are still held, so the saved picture shows the dragged
    // slider and the pressed button.
    const QImage shot = window.grab().toImage();
    const QString file = artefact(QStringLiteral("kit-controls.png"));
    ASSERT_TRUE(shot.save(file));
    // More than 20 colours means labels and controls were painted, not just a background.
    EXPECT_GT(colours(shot), 20);
    EXPECT_GT(colours(help->grab().toImage()), 8) << "the help button is drawn";
    // Both presses are released after the grab so no widget stays pressed while the window is
    // destroyed.
    kittest::sendMouse(ghosted, QEvent::MouseButtonRelease, QPoint(120, 12));
    kittest::sendMouse(pressed, QEvent::MouseButtonRelease, QPoint(11, 11));
}

// The main window's toolbar with its pictures, then its customise sheet.
TEST(KitGallery, ToolbarAndCustomizeSheet)
{
    // The preference domain is built on the temporary home's path, so any arrangement saved here
    // stays in that folder.
    testenv::TempHome home;
    kittest::PreferenceDomain domain(home.path());
    kittest::ToolbarWindow w;
    w.window.setWindowTitle(QStringLiteral("Glarvin"));
    w.window.resize(760, 260);
    auto *content = new QLabel(QStringLiteral("(preview)"));
    content->setAlignment(Qt::AlignCenter);
    w.window.setCentralWidget(content);
    // Set before the window is shown, so the toolbar is built from this list; the separator,
    // flexible space and customise entries use the toolbar item's own identifiers.
    w.owner->defaults = {kittest::kAdd,
                         kittest::kRemove,
                         HIToolbarItem::kSeparatorIdentifier(),
                         kittest::kAlign,
                         HIToolbarItem::kFlexibleSpaceIdentifier(),
                         kittest::kSave,
                         HIToolbarItem::kCustomizeIdentifier()};
    const QString art = testenv::sourceDir() + QStringLiteral("/resources/bundle/");
    const QHash<QString, QString> pictures = {
        {kittest::kAdd, QStringLiteral("ImageAdd.png")},
        {kittest::kRemove, QStringLiteral("ImageRemove.png")},
        {kittest::kAlign, QStringLiteral("alignImagesIcon.png")}};
    // Connected before the window is shown so it runs as each item is made: three items take
    // pictures from the resources folder, Save takes a system icon, and Remove starts disabled so
    // the picture holds a disabled item too.
    QObject::connect(&w.toolbar, &HIToolbar::ItemCreated, [&](HIToolbarItem *item, bool *) {
        const QString identifier = item->Identifier();
        if (pictures.contains(identifier))
            item->SetImageFromFile(std::make_shared<FolderItem>(art + pictures.value(identifier)));
        if (identifier == kittest::kSave)
            item->SetImageFromIcon(QStringLiteral("macs"), QStringLiteral("flpy"));
        if (identifier == kittest::kRemove)
            item->setEnabled(false);
    });
    ifkWindowExtensions::SetContentBorderThickness(&w.window, 0, 35, true);
    ASSERT_TRUE(kittest::showActive(&w.window));

    const QImage window = w.window.grab().toImage();
    ASSERT_TRUE(window.save(artefact(QStringLiteral("kit-toolbar.png"))));
    // Found as a child of the window because the test holds no pointer to the toolbar's view.
    auto *view = w.window.findChild<ToolbarView *>();
    ASSERT_NE(view, nullptr);
    EXPECT_GT(colours(view->grab().toImage()), 30) << "pictures and labels are drawn";

    // The sheet can appear after this call returns, so the test polls until the dialog exists and
    // is visible before grabbing it.
    w.toolbar.ShowCustomizationSheet();
    ToolbarCustomizeDialog *dialog = nullptr;
    ASSERT_TRUE(kittest::waitUntil([&] {
        dialog = w.window.findChild<ToolbarCustomizeDialog *>();
        return dialog && dialog->isVisible();
    }));
    const QImage sheet = dialog->grab().toImage();
    ASSERT_TRUE(sheet.save(artefact(QStringLiteral("kit-customize.png"))));
    EXPECT_GT(colours(sheet), 30);
    // Done closes the sheet before the window it belongs to is destroyed.
    dialog->doneButton()->click();
}

} // namespace
