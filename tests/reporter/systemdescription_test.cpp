// The description of the computer, from fixture system files and from this machine.
#include "reporterfixture.h"

#include "reporter/systemprofile.h"

#include <QDir>
#include <QFile>
#include <QLocale>

#include <iostream>

class SystemDescription : public ReporterTest
{
};

TEST_F(SystemDescription, GettersReadTheSystemFiles)
{
    // makeLaptop writes the laptop's system files under the test root, and each getter reads its
    // value from there.
    makeLaptop();
    EXPECT_EQ(reporter.ModelName(), QStringLiteral("LENOVO 20XW0055GE"));
    EXPECT_EQ(reporter.ModelIdentifier(), QStringLiteral("ThinkPad X1 Carbon Gen 9"));
    EXPECT_EQ(reporter.processorModel(),
              QStringLiteral("11th Gen Intel(R) Core(TM) i7-1165G7 @ 2.80GHz"));
    EXPECT_EQ(reporter.processorSpeed(), QStringLiteral("4.70 GHz"));
    EXPECT_EQ(reporter.memory(), QStringLiteral("16 GB"));
    EXPECT_EQ(reporter.HardwareSummary(),
              QStringLiteral("LENOVO 20XW0055GE(n 9), 4.70 GHz, 16 GB"));
    // The laptop files hold no serial, so both the serial and the build date come back as
    // unidentified.
    EXPECT_EQ(reporter.SerialNumber(), QStringLiteral("unidentified"));
    EXPECT_EQ(reporter.HardwareBuildDate(), QStringLiteral("unidentified"));
    EXPECT_EQ(reporter.systemVersion(), QStringLiteral("Debian GNU/Linux 12 (6.1.0-18-amd64)"));
    EXPECT_EQ(reporter.systemBuild(), QStringLiteral("6.1.0-18-amd64"));
    EXPECT_TRUE(reporter.Mode64Bit());
    // Where no QuickTime version exists, the getter gives an empty text, not unidentified.
    EXPECT_EQ(reporter.quicktimeVersion(), QString());
    EXPECT_EQ(reporter.processorBreed(), QStringLiteral("X86"));

    // Once a serial exists, the build date is made from its characters: the expected 2,AB matches
    // the third, fourth and fifth characters of PF2ABCDE, with a comma after the first.
    writeSystemFile(QStringLiteral("sys/class/dmi/id/product_serial"), "PF2ABCDE\n");
    EXPECT_EQ(reporter.HardwareBuildDate(), QStringLiteral("2,AB"));
}

TEST_F(SystemDescription, ProfileValueRunsFromTheFirstToTheSecondColon)
{
    makeLaptop();
    const QString hardware = QStringLiteral("SPHardwareDataType");
    // Two lines hold "Processor": the value runs on into the second line up to its colon.
    EXPECT_EQ(
        reporter.getProfileInfo(QStringLiteral("Processor"), hardware),
        QStringLiteral("11th Gen Intel(R) Core(TM) i7-1165G7 @ 2.80GHz\n      Processor Speed"));
    // Nothing after the colon, a key no line holds, a data type without output.
    EXPECT_EQ(reporter.getProfileInfo(QStringLiteral("Hardware Overview"), hardware),
              QStringLiteral("unidentified"));
    EXPECT_EQ(reporter.getProfileInfo(QStringLiteral("Boot ROM Version"), hardware),
              QStringLiteral("unidentified"));
    EXPECT_EQ(
        reporter.getProfileInfo(QStringLiteral("Memory"), QStringLiteral("SPNothingDataType")),
        QStringLiteral("unidentified"));
    // A value holding a colon is cut there.
    writeSystemFile(QStringLiteral("sys/class/dmi/id/product_version"), "Rev: B2\n");
    // ModelIdentifier shows the same cut, so "Rev: B2" gives "Rev".
    EXPECT_EQ(reporter.ModelIdentifier(), QStringLiteral("Rev"));
}

TEST_F(SystemDescription, SummaryTakesTheLastThreeCharactersOfTheIdentifier)
{
    // The identifier's last three characters go in parentheses, so iMac11,3 gives 1,3. For None or
    // an empty identifier, the kernel's machine name is used instead, so aarch64 gives h64. With
    // no machine name either, the text unidentified gives ied. Model name, speed and memory stay
    // unidentified because no laptop files exist here.
    const struct
    {
        QByteArray productVersion;
        QString machine;
        QString expected;
    } cases[] = {
        {"iMac11,3\n",
         QStringLiteral("x86_64"),
         QStringLiteral("unidentified(1,3), unidentified, unidentified")},
        {"None\n",
         QStringLiteral("aarch64"),
         QStringLiteral("unidentified(h64), unidentified, unidentified")},
        {"\n", QString(), QStringLiteral("unidentified(ied), unidentified, unidentified")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        // Each case overwrites product_version and sets a new kernel, so no case sees the values
        // of the one before it.
        writeSystemFile(QStringLiteral("sys/class/dmi/id/product_version"), c.productVersion);
        reporter::SystemProfile::setKernelForTesting(
            reporter::SystemProfile::Kernel{QStringLiteral("6.1.0"), c.machine});
        EXPECT_EQ(reporter.HardwareSummary(), c.expected);
    }
}

TEST_F(SystemDescription, GraphicsOfTheMainDisplay)
{
    // Before any files are written, the test root holds no graphics device at all.
    EXPECT_EQ(reporter.GraphicsCardInfo(), QStringLiteral("unidentified")) << "no graphics device";

    // One device without a screen still counts as the main display's; without a name table it
    // is named by its vendor and device numbers, and its video memory may be unknown.
    writeSystemFile(QStringLiteral("sys/class/drm/card0/device/vendor"), "0x8086\n");
    writeSystemFile(QStringLiteral("sys/class/drm/card0/device/device"), "0x9a49\n");
    EXPECT_EQ(reporter.GraphicsCardInfo(), QStringLiteral("Intel 0x9a49 ()"));

    // The device with a connected screen wins over the first one.
    makeLaptop();
    EXPECT_EQ(reporter.GraphicsCardInfo(),
              QStringLiteral("Navi 21 [Radeon RX 6800/6800 XT / 6900 XT] (16368 MB)"));
}

TEST_F(SystemDescription, LanguageNamesOfTheClassicTable)
{
    // The table has a gap, checked at both ends, 95 and 127, and it ends after 139; codes in the
    // gap, codes past the end and -1 all give an empty name.
    const struct
    {
        int code;
        const char *name;
    } codes[] = {{0, "English"},
                 {1, "French"},
                 {94, "Esperanto"},
                 {95, ""},
                 {127, ""},
                 {128, "Welsh"},
                 {139, "Sudanese Roman"},
                 {140, ""},
                 {-1, ""},
                 {18, "Croation"},
                 {76, "Sinhalse"}};
    for (const auto &c : codes)
        EXPECT_EQ(reporter::languageName(c.code), QLatin1String(c.name)) << c.code;

    const struct
    {
        const char *locale;
        int code;
    } locales[] = {{"C", 0},
                   {"en_US", 0},
                   {"fr_CA", 1},
                   {"de_DE", 2},
                   {"nb_NO", 9},
                   {"zh_TW", 19},
                   {"zh_HK", 19},
                   {"zh_CN", 33},
                   {"nl_NL", 4},
                   {"nl_BE", 34},
                   {"pt_BR", 8},
                   {"ro_RO", 37},
                   {"cy_GB", 128},
                   {"fil_PH", 82},
                   {"sw_KE", 89}};
    for (const auto &l : locales)
        EXPECT_EQ(reporter::languageCode(QLocale(QLatin1String(l.locale))), l.code) << l.locale;
    // A language the table lacks, such as Zulu, gives -1.
    EXPECT_EQ(reporter::languageCode(QLocale(QLocale::Zulu)), -1);
}

TEST_F(SystemDescription, EnhancerIsAnyItemAtItsPath)
{
    // Any item at the path counts, whether a folder holding files or a plain file; removing it
    // makes the check false again.
    const QString path = QStringLiteral("Library/Frameworks/ApplicationEnhancer.framework");
    EXPECT_FALSE(reporter.IsAPEinstalled());
    writeSystemFile(path + QStringLiteral("/Versions/A/ApplicationEnhancer"), "folder");
    EXPECT_TRUE(reporter.IsAPEinstalled());
    // The whole framework folder goes, with everything in it, so nothing is left at the path.
    ASSERT_TRUE(QDir(systemRoot() + QLatin1Char('/') + path).removeRecursively());
    EXPECT_FALSE(reporter.IsAPEinstalled());
    writeSystemFile(path, "a file");
    EXPECT_TRUE(reporter.IsAPEinstalled());
}

TEST_F(SystemDescription, ThisMachineGivesSensibleValues)
{
    // An empty root and no kernel override make the reporter read this machine instead of fixture
    // files.
    reporter::SystemProfile::setRootForTesting(QString());
    reporter::SystemProfile::setKernelForTesting(std::nullopt);
    const QString memory = reporter.memory();
    const QString speed = reporter.processorSpeed();
    const QString system = reporter.systemVersion();
    // The values are printed for a person reading the test output, since most of them cannot be
    // checked on an unknown machine.
    std::cout << "HardwareSummary: " << reporter.HardwareSummary().toStdString() << "\n"
              << "GraphicsCardInfo: " << reporter.GraphicsCardInfo().toStdString() << "\n"
              << "systemVersion: " << system.toStdString() << "\n"
              << "userLanguage: " << reporter.userLanguage().toStdString()
              << ", userLocation: " << reporter.userLocation().toStdString() << "\n"
              << "processorModel: " << reporter.processorModel().toStdString() << "\n";
    // Memory must be a positive whole number followed by GB or MB; for 16 GB, the first section is
    // 16.
    EXPECT_TRUE(memory.endsWith(QStringLiteral(" GB")) || memory.endsWith(QStringLiteral(" MB")))
        << memory.toStdString();
    EXPECT_GT(memory.section(QLatin1Char(' '), 0, 0).toInt(), 0);
    EXPECT_NE(reporter.processorModel(), QStringLiteral("unidentified"));
    EXPECT_NE(reporter.userLocation(), QString());
    // The kernel release stands in parentheses after the system's name.
    EXPECT_TRUE(system.endsWith(QLatin1Char(')')) && !reporter.systemBuild().isEmpty())
        << system.toStdString();
    // The distribution name is checked only where os-release names Debian, so other systems skip
    // this check.
    QFile osRelease(QStringLiteral("/etc/os-release"));
    if (osRelease.open(QIODevice::ReadOnly) &&
        osRelease.readAll().contains("NAME=\"Debian GNU/Linux\"")) {
        EXPECT_TRUE(system.startsWith(QStringLiteral("Debian GNU/Linux "))) << system.toStdString();
    }
    // Some machines give no speed; only a known speed is held to the GHz form.
    if (speed != QStringLiteral("unidentified")) {
        EXPECT_TRUE(speed.endsWith(QStringLiteral(" GHz"))) << speed.toStdString();
    }
}
