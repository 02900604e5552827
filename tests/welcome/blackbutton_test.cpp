#include "welcome/blackbutton.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QWidget>

namespace {

// A 22-point button on a light window, inset so its rim has room.
struct Fixture
{
    Fixture()
    {
        window.resize(200, 60);
        window.setStyleSheet(QStringLiteral("background: rgb(200, 200, 200)"));
        button = new BlackButton(&window);
        button->setGeometry(20, 20, 120, 22);
        button->setCaption(QStringLiteral("More Info"));
        window.show();
    }
    QWidget window;
    BlackButton *button = nullptr;
};

int luminance(QRgb c)
{
    return qGray(c);
}

} // namespace

TEST(BlackButton, EachActionFlipsTheValueBeforeTheOwnerHearsOfIt)
{
    struct Case
    {
        int before;
        int after;
    };
    const Case cases[] = {{0, 1}, {1, 0}, {5, 1}, {-1, 1}};
    Fixture f;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.before);
        f.button->setValue(c.before);
        int seen = -100;
        const QMetaObject::Connection connection =
            QObject::connect(f.button, &BlackButton::Action, [&] { seen = f.button->Value(); });
        QTest::mouseClick(f.button, Qt::LeftButton, {}, QPoint(60, 11));
        QObject::disconnect(connection);
        EXPECT_EQ(seen, c.after);
    }
    // Two actions in a row come back to where they started.
    f.button->setValue(0);
    f.button->Push();
    f.button->Push();
    EXPECT_EQ(f.button->Value(), 0);
}

TEST(BlackButton, PaintsADarkPillWithASheenAndSinksWhilePressed)
{
    Fixture f;
    const QImage normal = f.button->grab().toImage();
    ASSERT_EQ(normal.size(), QSize(120, 22));
    // Body: grey 0.16 in the lower part, lighter near the top edge (the sheen), corners cut.
    const int body = luminance(normal.pixel(10, 18));
    EXPECT_NEAR(body, 41, 4);
    EXPECT_GT(luminance(normal.pixel(10, 3)), body + 10);
    EXPECT_LT(luminance(normal.pixel(60, 9)), luminance(normal.pixel(60, 2)));
    // The caption is white.
    bool white = false;
    for (int x = 30; x < 90; ++x)
        for (int y = 5; y < 17; ++y)
            white = white || qRed(normal.pixel(x, y)) > 230;
    EXPECT_TRUE(white);

    QTest::mousePress(f.button, Qt::LeftButton, {}, QPoint(60, 11));
    ASSERT_EQ(f.button->mouseStatus(), 2);
    const QImage pressed = f.button->grab().toImage();
    // The inner shadow darkens the top of the pill.
    EXPECT_LT(luminance(pressed.pixel(10, 3)), luminance(normal.pixel(10, 3)) - 8);

    // Dragged out: back to the normal look.
    QTest::mouseMove(f.button, QPoint(60, 40));
    const QImage dragged = f.button->grab().toImage();
    EXPECT_EQ(dragged.pixel(10, 3), normal.pixel(10, 3));
    QTest::mouseRelease(f.button, Qt::LeftButton, {}, QPoint(60, 40));
    EXPECT_EQ(f.button->Value(), 0) << "a release outside raises no action";
}
