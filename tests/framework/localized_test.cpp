/*
 * Tests string localization. Localized looks up a key in the Localizable.strings file of a
 * <language>.lproj folder under the resources folder, picked by the preferred-language list. It
 * returns the given English text when no table, key or readable table is found. LocalizedTest
 * points the resources folder into the test's temporary home and clears the folder and the
 * languages afterwards. The tables use quoted or bare keys, block and line comments and backslash
 * escapes, in UTF-8 or in UTF-16 with a byte-order mark. ReplaceAll and Replace are checked for
 * case-insensitive matching.
 */
#include "framework/localized.h"

#include "support/testenv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringEncoder>

namespace {

class LocalizedTest : public testenv::TempHomeTest
{
protected:
    void SetUp() override
    {
        // The base class prepares home(), so it must run before home().path() is used.
        TempHomeTest::SetUp();
        m_resources = home().path() + QStringLiteral("/Resources");
        QDir().mkpath(m_resources);
        framework::setResourcesFolder(m_resources);
    }
    void TearDown() override
    {
        // Resetting both process-wide settings keeps later tests from resolving against this
        // test's folder or languages.
        framework::setResourcesFolder(QString());
        framework::setPreferredLanguages({});
        TempHomeTest::TearDown();
    }
    QString table(const QString &language) const
    {
        // The .lproj folder is created as a side effect. Callers can then write the table file,
        // or, as in the unreadable-table test, make a folder at the table's own path.
        QDir().mkpath(m_resources + QLatin1Char('/') + language + QStringLiteral(".lproj"));
        return m_resources + QLatin1Char('/') + language +
               QStringLiteral(".lproj/Localizable.strings");
    }
    void writeTable(const QString &language, const QByteArray &bytes)
    {
        QFile f(table(language));
        // An ASSERT inside a void helper only returns from the helper, so the test carries on
        // without the table.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

private:
    QString m_resources;
};

const char kGerman[] = "/* Menu texts */\n"
                       "\"App.kEditClear\" = \"L\\u00f6schen\";\n"
                       "// a line comment\n"
                       "\"App.kQuote\"=\"Sag \\\"Hallo\\\"\\nzweite Zeile\";\n"
                       "App.kBare = \"ohne Anf\xc3\xbchrungszeichen\";\n";

} // namespace

TEST_F(LocalizedTest, ReadsUtf16TablesWithCommentsAndEscapes)
{
    // The literal is read as UTF-8, then re-encoded as little-endian UTF-16 with a byte-order
    // mark. The file on disk is UTF-16 while its escapes remain literal backslash sequences for
    // the parser.
    QStringEncoder toUtf16(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    writeTable(QStringLiteral("de"), toUtf16(QString::fromUtf8(kGerman)));
    // de-DE resolves to the de table, as fr-CA resolves to fr below.
    framework::setPreferredLanguages({QStringLiteral("de-DE")});
    EXPECT_EQ(Localized("App.kEditClear", QStringLiteral("Clear")), QStringLiteral("Löschen"));
    EXPECT_EQ(Localized("App.kQuote", QStringLiteral("Say")),
              QStringLiteral("Sag \"Hallo\"\nzweite Zeile"));
    EXPECT_EQ(Localized("App.kBare", QStringLiteral("x")),
              QStringLiteral("ohne Anführungszeichen"));
    // A key the table lacks gives the English text.
    EXPECT_EQ(Localized("App.kMissing", QStringLiteral("English")), QStringLiteral("English"));
}

TEST_F(LocalizedTest, ChoosesTheFirstPreferredLanguageThatHasATable)
{
    writeTable(QStringLiteral("fr"), "\"K\" = \"français\";");
    writeTable(QStringLiteral("pt_BR"), "\"K\" = \"português\";");
    struct Case
    {
        QStringList languages;
        const char *expected;
    };
    // it has no table, so fr-CA falls back to fr. pt-BR matches the pt_BR folder. en-US comes
    // first and gives the English text although fr has a table. ja has no table at all.
    const Case cases[] = {
        {{QStringLiteral("it"), QStringLiteral("fr-CA")}, "français"},
        {{QStringLiteral("pt-BR")}, "português"},
        {{QStringLiteral("en-US"), QStringLiteral("fr")}, "English"},
        {{QStringLiteral("ja")}, "English"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.languages.join(',').toStdString());
        framework::setPreferredLanguages(c.languages);
        EXPECT_EQ(Localized("K", QStringLiteral("English")), QString::fromUtf8(c.expected));
    }
    // The third argument names a language for this call only, overriding the list, which still
    // holds ja from the last case.
    EXPECT_EQ(Localized("K", QStringLiteral("English"), QStringLiteral("fr")),
              QStringLiteral("français"));
}

TEST_F(LocalizedTest, BrokenOrUnreadableTablesFallBackToEnglish)
{
    framework::setPreferredLanguages({QStringLiteral("de")});
    struct Case
    {
        const char *name;
        QByteArray bytes;
    };
    // The same key in each broken table yields the English text for K.
    const Case cases[] = {
        {"missing semicolon", "\"K\" = \"Wert\""},
        {"unterminated string", "\"K\" = \"Wert;"},
        {"unterminated comment", "/* \"K\" = \"Wert\";"},
        {"invalid UTF-8", "\"K\" = \"W\xff\xfert\";"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeTable(QStringLiteral("de"), c.bytes);
        // Each rewrite is followed by a reload, so the lookup reads the new bytes instead of what
        // an earlier case loaded.
        framework::reloadLocalizations();
        EXPECT_EQ(Localized("K", QStringLiteral("English")), QStringLiteral("English"));
    }
    // The same table, well formed, is read.
    writeTable(QStringLiteral("de"), "\"K\" = \"Wert\";");
    framework::reloadLocalizations();
    EXPECT_EQ(Localized("K", QStringLiteral("English")), QStringLiteral("Wert"));
}

TEST_F(LocalizedTest, AnUnreadableTableFallsBackToEnglish)
{
    framework::setPreferredLanguages({QStringLiteral("de")});
    // A folder in the table's place cannot be read by anyone, root included.
    QDir().mkpath(table(QStringLiteral("de")));
    EXPECT_EQ(Localized("K", QStringLiteral("English")), QStringLiteral("English"));
}

// The third case shows that inserted text is not searched again. Each <A> or <a> becomes <a><a>
// once, giving four; Replace changes only the first. An empty find string leaves the source
// unchanged.
TEST(ReplaceAll, IgnoresLetterCase)
{
    struct Case
    {
        const char *source, *find, *with, *all, *first;
    };
    const Case cases[] = {
        {"<appName> and <AppName>",
         "<appname>",
         "Glarvin",
         "Glarvin and Glarvin",
         "Glarvin and <AppName>"},
        {"no placeholder", "<x>", "y", "no placeholder", "no placeholder"},
        {"<A><a>", "<a>", "<a><a>", "<a><a><a><a>", "<a><a><a>"},
        {"keep", "", "x", "keep", "keep"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.source);
        const QString source = QString::fromUtf8(c.source);
        EXPECT_EQ(ReplaceAll(source, QLatin1String(c.find), QLatin1String(c.with)),
                  QLatin1String(c.all));
        EXPECT_EQ(Replace(source, QLatin1String(c.find), QLatin1String(c.with)),
                  QLatin1String(c.first));
    }
}
