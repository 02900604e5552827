#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

// Localised constants. A user text is looked up by its qualified name ("App.kEditClear") with the
// English text compiled in. Each module declares its texts as functions
//
//     static QString kEditClear(const QString &language = QString());
//
// and defines them in one table, at namespace scope, through GLARVIN_LOCALIZED_TEXT below.
//
// Translations come from <Resources>/<lang>.lproj/Localizable.strings ("key" = "value"; lines, with
// /* */ and // comments and the escapes \" \\ \n \r \t \uXXXX \UXXXX; UTF-8, or UTF-16 with a byte
// order mark). The language is the first of the preferred languages (QLocale::uiLanguages(), or
// setPreferredLanguages()) that has a readable table, tried as given ("pt-BR"), with "_" ("pt_BR")
// and as the bare language ("pt"); English ("en") stops the search. A key missing from the chosen
// table, a missing, unreadable or malformed table, and an empty language list all give the English
// text. Tables are read once and kept; reloadLocalizations() forgets them.
QString Localized(const char *qualifiedName, const QString &english,
                  const QString &language = QString());

namespace framework {

// The Resources folder holding the .lproj folders. Default: "../Resources" beside the executable's
// folder (the bundle layout); the application sets it to its bundle's Resources folder.
void setResourcesFolder(const QString &path);
QString resourcesFolder();
// Overrides QLocale::uiLanguages(); an empty list goes back to it.
void setPreferredLanguages(const QStringList &languages);
void reloadLocalizations();

// The entries of a strings table file (the syntax and encodings above); nothing for bytes that are
// not valid UTF-8 or UTF-16, or for a syntax error anywhere in the table.
std::optional<QHash<QString, QString>> parseStringsTable(const QByteArray &bytes);

} // namespace framework

// Replaces every occurrence of find in source by replacement, ignoring letter case ("<appName>"
// also matches "<AppName>"). An empty find changes nothing.
QString ReplaceAll(const QString &source, const QString &find, const QString &replacement);
// Replaces only the first occurrence, ignoring letter case.
QString Replace(const QString &source, const QString &find, const QString &replacement);

// Defines the text accessor `QString scope::name(const QString &language)`, looked up under
// "<table>.<name>" with `english` as its default. A module writes its texts as one table:
//
//     #define GLARVIN_APP_TEXT(name, english) GLARVIN_LOCALIZED_TEXT(App, "App", name, english)
//     GLARVIN_APP_TEXT(kEditClear, QStringLiteral("&Remove"))
//     #undef GLARVIN_APP_TEXT
//
// The table name and the text's name form the key translators use, so neither may change.
#define GLARVIN_LOCALIZED_TEXT(scope, table, name, english)                                        \
    QString scope::name(const QString &language)                                                   \
    {                                                                                              \
        return Localized(table "." #name, english, language);                                      \
    }
