/*
 * Checks the texts and bundle facts the shell reports. The first test reads each text accessor
 * with no translation loaded and expects its English. The second writes a German strings file into
 * a temporary Resources folder, points the framework at it and reloads, then checks that
 * translated keys reach the menus while untranslated keys stay English. It restores the previous
 * folder and languages at the end so later tests see English again. The last two tests read the
 * running bundle's name, identifier, version and data folder, first from one thread and then from
 * four at once.
 */
#include "shellfixture.h"

#include "app/constants.h"
#include "app/myopendialog.h"
#include "app/windowmenuitem.h"

#include "framework/buildfacts.h"
#include "framework/folderitem.h"
#include "framework/localized.h"

#include "platform/cfstring.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <thread>
#include <vector>

TEST(ShellTexts, EnglishDefaultsAsTheProgramShowsThem)
{
    // Placeholders such as <appName>, and trailing spaces or commas, are part of the expected
    // text, so the accessors return them unfilled and untrimmed.
    const std::pair<QString, const char *> cases[] = {
        {AppKit2011::kAboutAppName(), "About <appName>"},
        {AppKit2011::kAskReviewChangesDescard(), "&Discard Changes"},
        {AppKit2011::kAskReviewChangesReviewCaption(), "Review Changes..."},
        {AppKit2011::kHelpMenuCaption(), "&Help"},
        {AppKit2011::kHideToolbar(), "Hide Toolbar"},
        {AppKit2011::kVersion(), "Version "},
        {AppKit2011::kViewMenuCaption(), "View"},
        {AppKit2011::kSeeOtherQuorvenixSoftware(), "Visit www.quorvenix.com"},
        {AppKit2011::kHelpStayUptoDate(), "Stay upto date..."},
        {WindowMenuItem::kWindow(), "Window"},
        {App::kEditClear(), "&Remove"},
        {App::kReadTutDefaultButton(), "See Tutorials"},
        {constants::pseudoHdrfromASingleImage(), "Pseudo HDR (from a single image), "},
        {constants::openingImageAtIndex(), "Opening X of Y..."},
        {constants::savePhotosHelpTag(),
         "Displays a standard Save Dialog, allowing the HDR to be saved as a JPEG image."},
        {constants::editInJolliveraPhotos(), "Edit In Jollivera Photos"},
        {MyOpenDialog::kMyMessage(),
         "Select multiple exposures or a single photo to add to this HDR."},
    };
    for (const auto &[text, english] : cases)
        EXPECT_EQ(text, QString::fromUtf8(english));
    EXPECT_TRUE(constants::urlTag.isEmpty());
}

TEST_F(ShellTest, ATranslationReachesTheMenuCaptionsAndKeepsTheRestInEnglish)
{
    const QString resources = home().path() + QStringLiteral("/Resources");
    QDir().mkpath(resources + QStringLiteral("/de.lproj"));
    QFile strings(resources + QStringLiteral("/de.lproj/Localizable.strings"));
    ASSERT_TRUE(strings.open(QIODevice::WriteOnly));
    // Only two keys get a German entry, which is what lets the Align Photos check below show the
    // English fallback. The window menu caption is found under the AppKit2011.kWindow key.
    strings.write(
        "\"constants.savePhotos\" = \"HDR sichern...\";\n\"AppKit2011.kWindow\" = \"Fenster\";\n");
    strings.close();
    const QString previous = framework::resourcesFolder();
    framework::setResourcesFolder(resources);
    framework::setPreferredLanguages({QStringLiteral("de")});
    // The app is opened only after this reload, with both the folder and the language already set,
    // so its menus are built from the German table.
    framework::reloadLocalizations();

    RecordingApp &a = openApp();
    EXPECT_EQ(a.MenuBar()->FindItem(QStringLiteral("FileSave"))->Text(),
              QStringLiteral("HDR sichern..."));
    EXPECT_EQ(a.windowMenu->Text(), QStringLiteral("Fenster"));
    EXPECT_EQ(a.MenuBar()->FindItem(QStringLiteral("FileAlignImages"))->Text(),
              QStringLiteral("Align Photos"));

    // The settings are put back and reloaded once more so that tests later in the same process are
    // not left with the German table.
    framework::setPreferredLanguages({});
    framework::setResourcesFolder(previous);
    framework::reloadLocalizations();
}

TEST_F(ShellTest, FactsOfTheRunningBundle)
{
    RecordingApp &a = makeApp();
    EXPECT_EQ(a.DisplayName(), QStringLiteral("Glarvin"));
    EXPECT_EQ(a.Identifier()->StringValue(), QStringLiteral(GLARVIN_BUNDLE_IDENTIFIER));
    EXPECT_EQ(a.Build(), 100.0f);
    EXPECT_EQ(a.Version(), QStringLiteral("1.0.0 (1)"));
    EXPECT_EQ(a.ResourcesPath(), testenv::bundleDir() + QStringLiteral("/Contents/Resources"));
    EXPECT_TRUE(a.ExtraAppInfo().isEmpty());
    const QString data = home().dataHome() + QStringLiteral("/" GLARVIN_BUNDLE_IDENTIFIER);
    // The data folder does not exist until DataFolder is first asked for. That call creates it,
    // and a second call returns the same path.
    EXPECT_FALSE(QFileInfo::exists(data));
    EXPECT_EQ(a.DataFolder()->NativePath(), data);
    EXPECT_TRUE(QFileInfo(data).isDir());
    EXPECT_EQ(a.DataFolder()->NativePath(), data) << "an existing folder is kept";
    EXPECT_TRUE(a.SystemImage(QStringLiteral("NoSuchImageName")).isNull());
}

TEST_F(ShellTest, FactsAskedFromSeveralThreadsAtOnceAreTheSame)
{
    // The alignment worker asks for the name and identifier (its work folder, the tool's place)
    // while the GUI thread may ask for them too; the first answers are filled in on demand.
    RecordingApp &a = makeApp();
    constexpr int kThreads = 4;
    std::atomic<int> ready{0};
    // Each thread appends only to its own entries, so recording the answers needs no lock.
    QStringList names[kThreads], identifiers[kThreads];
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // The spin on ready holds every thread until all four have started, so their first
            // calls overlap as closely as possible.
            ++ready;
            while (ready < kThreads) {
            }
            names[t] << a.DisplayName();
            identifiers[t] << a.Identifier()->StringValue();
        });
    for (std::thread &thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t) {
        // Each list must hold exactly one answer, equal to what a single thread gets.
        EXPECT_EQ(names[t], QStringList{QStringLiteral("Glarvin")});
        EXPECT_EQ(identifiers[t], QStringList{QStringLiteral(GLARVIN_BUNDLE_IDENTIFIER)});
    }
}
