/*
 * Checks that the picture accessors read their images from the main bundle's Resources: a missing
 * picture gives null and is looked for again on each call, and a picture once loaded is kept even
 * after its file is gone. It also checks that the test bundle carries every picture and an icon
 * that scales to the size asked for.
 */
#include "shellfixture.h"

#include "app/pictures.h"

#include "platform/cfbundleref.h"

#include <QDir>
#include <QFile>

TEST_F(ShellTest, PicturesAreKeptOnceLoadedAndRetriedWhileMissing)
{
    // A bundle of our own whose Resources start without the picture.
    const QString bundle = home().path() + QStringLiteral("/Test.app");
    // A bundle with only its Info.plist copied from the test bundle, so the picture is missing at
    // first.
    QDir().mkpath(bundle + QStringLiteral("/Contents/Resources"));
    QFile::copy(testenv::bundleDir() + QStringLiteral("/Contents/Info.plist"),
                bundle + QStringLiteral("/Contents/Info.plist"));
    setMainBundleFolder(bundle);
    makeApp();

    EXPECT_FALSE(dropImage());
    // A second null shows that the missing result was not kept.
    EXPECT_FALSE(dropImage());

    QImage picture(8, 4, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(bundle + QStringLiteral("/Contents/Resources/dropImage.png")));
    const std::shared_ptr<QImage> loaded = dropImage();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->size(), QSize(8, 4));
    QFile::remove(bundle + QStringLiteral("/Contents/Resources/dropImage.png"));
    // The same pointer comes back after the file is removed, so the image was not read again.
    EXPECT_EQ(dropImage(), loaded) << "kept once loaded";
}

TEST_F(ShellTest, TheBundleCarriesEveryPictureAndTheIcon)
{
    makeApp();
    for (auto accessor : {UpgradeScreen,
                          alignImagesIcon,
                          dropImage,
                          ImageAdd,
                          ImageRemove,
                          twitter,
                          UpgradeToPro}) {
        const std::shared_ptr<QImage> picture = accessor();
        ASSERT_TRUE(picture);
        EXPECT_FALSE(picture->isNull());
    }
    // The icon comes back at the 64 by 64 size asked for.
    EXPECT_EQ(app->Icon(64).size(), QSize(64, 64));
}
