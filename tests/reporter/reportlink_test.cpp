// The report form link: address, keys in order, value encoding, memory and running-time texts.
#include "reporterfixture.h"

#include "framework/localized.h"
#include "framework/systemlog.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

class ReportLink : public ReporterTest
{
};

// Builds the whole feedback link from the laptop's fixture files, then checks its keys in order
// and each value by its position.
TEST_F(ReportLink, FeedbackCarriesEveryKeyInOrder)
{
    makeLaptop();
    // The clock counts in microseconds: init at 5e9 marks the start, and 125e6 later is 125 s,
    // which the running time shows as 2:5.
    clock = 5e9;
    StreamlinedErrorReporter::init(QStringLiteral("Glarvin"));
    clock += 125e6; // two minutes and five seconds later
    reporter.SendFeedback(QString());

    // Sending opens exactly one link through the recording opener; the ASSERT ends the test before
    // front() could be called on an empty list.
    ASSERT_EQ(links->opened().size(), 1);
    const QUrl link = links->opened().front();
    EXPECT_TRUE(link.toEncoded().startsWith(
        "https://www.quorvenix.com/contact/reportForm.php?type=Feedback&id="))
        << link.toEncoded().constData();
    // keysOf keeps the query's order, so this pins the order as well as the set; with an empty
    // feedback text no errorReport key stands between id and hw.
    EXPECT_EQ(keysOf(link),
              QStringList({"type",
                           "id",
                           "hw",
                           "gc",
                           "ss",
                           "lg",
                           "an",
                           "ab",
                           "appVersion",
                           "appUsage",
                           "processor",
                           "m",
                           "n",
                           "b"}));
    const auto query = queryOf(link);
    // The id is the clock at the moment of sending: 5e9 + 125e6 = 5125000000.
    EXPECT_EQ(query[1].second, QStringLiteral("5125000000"));
    // "(n 9)" is the last three characters of the laptop's model identifier, "ThinkPad X1 Carbon
    // Gen 9"; speed and memory follow.
    EXPECT_EQ(query[2].second, QStringLiteral("LENOVO 20XW0055GE(n 9), 4.70 GHz, 16 GB"));
    EXPECT_EQ(query[3].second,
              QStringLiteral("Navi 21 [Radeon RX 6800/6800 XT / 6900 XT] (16368 MB)"));
    EXPECT_EQ(query[4].second, QStringLiteral("Debian GNU/Linux 12 (6.1.0-18-amd64)"));
    // Only the language name before the comma is checked.
    EXPECT_TRUE(query[5].second.startsWith(QStringLiteral("English, ")))
        << query[5].second.toStdString();
    EXPECT_EQ(query[6].second, QStringLiteral("Glarvin"));
    EXPECT_EQ(query[7].second, QStringLiteral("100"));
    EXPECT_EQ(query[8].second, QStringLiteral("1.0.0 (100)"));
    // Memory size and object count change from run to run, so only their shape is matched; the
    // running time must be exactly 2:5.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+ MB \\(\\d+ obj\\) 2:5$"))
                    .match(query[9].second)
                    .hasMatch())
        << query[9].second.toStdString();
    EXPECT_EQ(query[10].second, QStringLiteral("X86"));
    EXPECT_EQ(query[11].second, QStringLiteral("6"));
    EXPECT_EQ(query[12].second, QStringLiteral("1"));
    EXPECT_EQ(query[13].second, QStringLiteral("0"));
    // Blanks of values are encoded, so the link is one unbroken address.
    EXPECT_FALSE(link.toEncoded().contains(' '));
}

TEST_F(ReportLink, TextGoesAsErrorReportBetweenLineEnds)
{
    // The text goes as errorReport between id and hw, wrapped in encoded line feeds; its first
    // quote is dropped and the second becomes %22.
    reporter.SendFeedback(QStringLiteral("It \"hangs\" here"));
    ASSERT_EQ(links->opened().size(), 1);
    const QByteArray encoded = links->opened().front().toEncoded();
    EXPECT_TRUE(encoded.contains("&id=") &&
                encoded.contains("&errorReport=%0AIt%20hangs%22%20here%0A&hw="))
        << encoded.constData();
}

TEST_F(ReportLink, PrepTextRemovesTheFirstQuoteAndEncodesTheRest)
{
    // Each case shows one rule: the first double quote goes, reserved characters and line ends
    // become percent escapes, ë becomes its two UTF-8 bytes, letters, digits and -_.~ stay, and a
    // null text stays null.
    const struct
    {
        QString text;
        QString expected;
    } cases[] = {
        {QStringLiteral("\"a\"b"), QStringLiteral("a%22b")},
        {QStringLiteral("a b&c=d+e#f%g?h"), QStringLiteral("a%20b%26c%3Dd%2Be%23f%25g%3Fh")},
        {QStringLiteral("x\r\ny"), QStringLiteral("x%0D%0Ay")},
        {QStringLiteral("Zoë"), QStringLiteral("Zo%C3%AB")},
        {QStringLiteral("A-z_0.9~"), QStringLiteral("A-z_0.9~")},
        {QString(), QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(reporter.prepText(c.text), c.expected) << c.text.toStdString();
}

TEST_F(ReportLink, RunningTimeHasNoLeadingZeros)
{
    // Seconds are rounded, so 59.6 gives 1:0. The fields are days:hours:minutes:seconds with no
    // padding and no leading zero fields, so 3725 = 1 h 2 min 5 s gives 1:2:5 and 90061 gives
    // 1:1:1:1.
    const struct
    {
        double seconds;
        const char *expected;
    } cases[] = {{0, "0"},
                 {45, "45"},
                 {59, "59"},
                 {59.6, "1:0"},
                 {60, "1:0"},
                 {125, "2:5"},
                 {3600, "1:0:0"},
                 {3725, "1:2:5"},
                 {86400, "1:0:0:0"},
                 {90061, "1:1:1:1"}};
    for (const auto &c : cases) {
        // Each case restarts the clock and calls init again, so the running time counts from that
        // case's own start; c.seconds * 1e6 turns seconds into clock microseconds.
        clock = 1e9;
        StreamlinedErrorReporter::init(QStringLiteral("Glarvin"));
        clock += c.seconds * 1e6;
        EXPECT_EQ(reporter.runningTime(), QLatin1String(c.expected)) << c.seconds;
    }
}

TEST_F(ReportLink, CrashReportAndEnhancerEndTheLinkAsTheyShould)
{
    // Any item at this path under the system root counts as the enhancer being installed.
    writeSystemFile(QStringLiteral("Library/Frameworks/ApplicationEnhancer.framework"), "file");
    reporter.Send(2, QStringLiteral("digest"));
    ASSERT_EQ(links->opened().size(), 1);
    const QByteArray encoded = links->opened().front().toEncoded();
    // The space in the type is percent-encoded, like every blank in a value.
    EXPECT_TRUE(encoded.contains("?type=Crash%20Report&id=")) << encoded.constData();
    // With the enhancer present, its flag is the link's last pair, after b=0.
    EXPECT_TRUE(encoded.endsWith("&b=0&unsanity=true")) << encoded.constData();
}

TEST_F(ReportLink, FormIsReachedOverHttpsWhateverTheTranslationSays)
{
    // German strings in a temporary resources folder give the form an http address; the link must
    // still start with https, on the same host and path.
    QTemporaryDir resources;
    QDir().mkpath(resources.path() + QStringLiteral("/de.lproj"));
    QFile strings(resources.path() + QStringLiteral("/de.lproj/Localizable.strings"));
    ASSERT_TRUE(strings.open(QIODevice::WriteOnly));
    strings.write(
        "\"StreamlinedErrorReporter.formURL\" = \"http://example.org/contact/reportForm.php\";\n");
    strings.close();
    const QString savedResources = framework::resourcesFolder();
    framework::setResourcesFolder(resources.path());
    framework::setPreferredLanguages({QStringLiteral("de")});
    framework::reloadLocalizations();

    reporter.SendFeedback(QString());

    // Language and resources folder are put back before the first assertion, because a failing
    // ASSERT returns at once and would leave later tests reading the temporary translations.
    framework::setPreferredLanguages({});
    framework::setResourcesFolder(savedResources);
    framework::reloadLocalizations();
    ASSERT_EQ(links->opened().size(), 1);
    EXPECT_TRUE(links->opened().front().toEncoded().startsWith(
        "https://example.org/contact/reportForm.php?type="));
}

TEST_F(ReportLink, StatisticsLineGoesToTheCheckpointLogWhileLoggingIsOn)
{
    // The system log is cleared so that its last entry is the line of this call.
    framework::clearSystemLog();
    clock = 1234567;
    StreamlinedErrorReporter::statLog(QStringLiteral("first"));
    ASSERT_FALSE(framework::systemLogEntries().isEmpty());
    const QString line = framework::systemLogEntries().back().text;
    // The clock is printed with thousands separators, followed after the slash by a second number;
    // on this first call both are 1,234,567.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[\\d,]+  1,234,567/1,234,567  \\d+  first$"))
                    .match(line)
                    .hasMatch())
        << line.toStdString();
    // lastTicks keeps the clock of the last statLog, and the next line's second number is counted
    // from it.
    EXPECT_EQ(StreamlinedErrorReporter::lastTicks(), 1234567.0);

    // With check-point logging on, the line is also kept as CheckPoint() and written to the log
    // file that the test then reads from the desktop.
    StreamlinedErrorReporter::setCheckPointLogging(true);
    clock = 2234567;
    StreamlinedErrorReporter::statLog(QStringLiteral("second"));
    const QString checkPoint = StreamlinedErrorReporter::CheckPoint();
    // After 2,234,567 the second number is 1,000,000, the time since the first call.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[\\d,]+  2,234,567/1,000,000  \\d+  second$"))
                    .match(checkPoint)
                    .hasMatch())
        << checkPoint.toStdString();
    EXPECT_TRUE(
        readDesktopFile(QStringLiteral("Glarvin.log")).contains(QStringLiteral("/1,000,000  ")));
}
