/*
 * Starts a private Xvfb X server for a test and reruns tests of this same binary on it. OwnDisplay
 * lets Xvfb pick a free display number, waits for it and names the display ":N", leaving the name
 * empty when the server reports nothing; the server is stopped when the object goes.
 * runOnOwnDisplay starts a copy of the running program on that display, limited by a gtest filter.
 * It fails unless the copy ends in time with every selected test passed.
 */
#include "support/owndisplay.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QTest>

#include <gtest/gtest.h>

namespace testenv {

OwnDisplay::OwnDisplay()
{
    // -displayfd 1 makes Xvfb write the display number it chose, ended by a line feed, to its
    // standard output.
    m_server.start(QStringLiteral("Xvfb"),
                   {QStringLiteral("-displayfd"),
                    QStringLiteral("1"),
                    QStringLiteral("-nolisten"),
                    QStringLiteral("tcp"),
                    QStringLiteral("-screen"),
                    QStringLiteral("0"),
                    QStringLiteral("1024x768x24")});
    QString number;
    // The wait ends on the line feed, on the server's exit or after 30 s; its result is not
    // needed, since an empty number covers every failure.
    [[maybe_unused]] const bool said = QTest::qWaitFor(
        [&] {
            m_server.waitForReadyRead(100);
            number += QString::fromLatin1(m_server.readAllStandardOutput());
            return number.endsWith(QLatin1Char('\n')) || m_server.state() == QProcess::NotRunning;
        },
        30000);
    number = number.trimmed();
    if (!number.isEmpty())
        m_display = u':' + number;
}

OwnDisplay::~OwnDisplay()
{
    m_server.terminate();
    m_server.waitForFinished(10000);
}

void runOnOwnDisplay(const char *marker, const QString &filter, int milliseconds)
{
    const OwnDisplay display;
    ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
    QProcess copy;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), display.name());
    // The marker variable, set to 1, lets the copy's tests tell that they run on the display.
    environment.insert(QLatin1String(marker), QStringLiteral("1"));
    copy.setProcessEnvironment(environment);
    copy.setProcessChannelMode(QProcess::MergedChannels);
    copy.start(QCoreApplication::applicationFilePath(),
               {QStringLiteral("--gtest_filter=") + filter});
    // waitForFinished gives false when the copy runs past the time allowed.
    ASSERT_TRUE(copy.waitForFinished(milliseconds)) << "the copy on the display did not end";
    const std::string output = QString::fromUtf8(copy.readAll()).toStdString();
    EXPECT_EQ(copy.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(copy.exitCode(), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ]"), std::string::npos) << output;
    // A filter that matches nothing still prints PASSED, with 0 tests, so that case fails, as does
    // any skipped test.
    EXPECT_EQ(output.find("[  PASSED  ] 0 tests"), std::string::npos) << output;
    EXPECT_EQ(output.find("[  FAILED  ]"), std::string::npos) << output;
    EXPECT_EQ(output.find("[  SKIPPED ]"), std::string::npos) << output;
}

} // namespace testenv
