#pragma once

// Pins a module's localised texts: each accessor gives its English text when no translation
// applies, and a translation table that names its key reaches it. The keys are what translators'
// Localizable.strings files look up, so a renamed key or a changed English text fails here.

#include "support/testenv.h"

#include "framework/localized.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QString>

#include <initializer_list>

namespace testenv {

struct TextCase
{
    QString (*text)(const QString &language);
    const char *key;
    QString english;
};

inline void expectTextTable(std::initializer_list<TextCase> cases)
{
    TempHome home;
    const QString resources = home.path() + QStringLiteral("/Resources");
    ASSERT_TRUE(QDir().mkpath(resources + QStringLiteral("/xx.lproj")));
    QFile strings(resources + QStringLiteral("/xx.lproj/Localizable.strings"));
    ASSERT_TRUE(strings.open(QIODevice::WriteOnly));
    for (const TextCase &c : cases)
        strings.write(QByteArray("\"") + c.key + "\" = \"T:" + c.key + "\";\n");
    strings.close();

    const QString previous = framework::resourcesFolder();
    framework::setResourcesFolder(resources);
    framework::setPreferredLanguages({QStringLiteral("en")});
    framework::reloadLocalizations();
    for (const TextCase &c : cases)
        EXPECT_EQ(c.text(QString()), c.english) << c.key;
    framework::setPreferredLanguages({QStringLiteral("xx")});
    for (const TextCase &c : cases) {
        EXPECT_EQ(c.text(QString()), QStringLiteral("T:") + QLatin1String(c.key)) << c.key;
        EXPECT_EQ(c.text(QStringLiteral("en")), c.english) << c.key;
    }
    framework::setPreferredLanguages({});
    framework::setResourcesFolder(previous);
    framework::reloadLocalizations();
}

} // namespace testenv
