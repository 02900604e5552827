/*
 * Checks ProgressSheetReporter as the reporter RenderProgress sends steps to: a full fusion render
 * counts its steps on a progress sheet parented to the main window, and a step that comes after
 * close does not open a sheet again. The fixture installs the reporter and a main-window provider
 * in SetUp and restores both in TearDown, closing any sheet a test left open.
 */
#include "app/progresssheetreporter.h"

#include "engine/photofusionengine.h"
#include "imaging/cgimage.h"
#include "kit/progress.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Two rounds of events, so events posted while the first round runs are also handled.
void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

class ProgressSheetReporterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_main.show();
        // Gives the progress window the fixture's widget as the main window to attach to.
        ProgressWindow::setMainWindowProvider([this] { return &m_main; });
        // install returns the reporter it replaced, which TearDown puts back.
        m_previous = RenderProgress::install(m_reporter);
    }
    void TearDown() override
    {
        RenderProgress::install(m_previous);
        // Closes any sheet the test left open, before the provider is cleared.
        progress()->Close();
        settle();
        ProgressWindow::setMainWindowProvider(nullptr);
    }

    QWidget m_main;
    const std::shared_ptr<ProgressSheetReporter> m_reporter =
        std::make_shared<ProgressSheetReporter>();

private:
    std::shared_ptr<RenderProgress> m_previous;
};

TEST_F(ProgressSheetReporterTest, AFullRenderCountsItsStepsOnTheSheetOfTheMainWindow)
{
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(qRgb(90, 120, 150));
    PhotoFusionEngine engine;
    ASSERT_TRUE(engine.Add(CGImage::createWithPicture(picture)));
    ASSERT_TRUE(engine.Add(CGImage::createWithPicture(picture)));
    engine.setStrength(2.5f);

    QString text;
    int value = -1, maximum = -1;
    bool open = false;
    QWidget *parent = nullptr;
    // Read inside the completion handler, after settling, while the sheet is still up and showing
    // its last step.
    QObject::connect(&engine, &PhotoFusionEngine::ProcessingComplete, [&] {
        settle();
        const std::shared_ptr<ProgressWindow> sheet = progress();
        text = sheet->window()->Message()->text();
        value = sheet->window()->bar()->Value();
        maximum = sheet->window()->bar()->Maximum();
        open = ProgressWindow::isOpen();
        parent = sheet->window()->parentWidget();
    });
    QSignalSpy spy(&engine, &PhotoFusionEngine::ProcessingComplete);
    engine.Process();
    ASSERT_TRUE(spy.wait(30000));

    EXPECT_EQ(text, QStringLiteral("Tone Mapping..."));
    // Six steps for this render of two pictures, and all six were counted.
    EXPECT_EQ(maximum, 6);
    EXPECT_EQ(value, 6);
    // The sheet is still open on completion; closing it is left to whoever receives the signal.
    EXPECT_TRUE(open) << "the receiver closes the sheet";
    EXPECT_EQ(parent, &m_main);
}

TEST_F(ProgressSheetReporterTest, StepsAfterCloseDoNotBringASheetBack)
{
    // Opens a sheet with two steps.
    m_reporter->begin(QStringLiteral("Processing..."), 2);
    settle();
    ASSERT_TRUE(ProgressWindow::isOpen());
    m_reporter->close();
    m_reporter->advance(QStringLiteral("Tone Mapping..."));
    settle();
    EXPECT_FALSE(ProgressWindow::isOpen());
    // A value of 0 shows the late step did not reach the sheet that progress() now gives.
    EXPECT_EQ(progress()->Value(), 0) << "a fresh sheet got the late step";
}

} // namespace
