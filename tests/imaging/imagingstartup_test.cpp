/*
 * Checks that after imaging::initialize, the platform layer's CoreFoundation::UTType and Kind
 * report a JPEG test photo's type and kind, and a TIFF's type, from FolderItems made from their
 * paths.
 */
#include "imaging/imagingstartup.h"

#include "platform/corefoundation.h"
#include "framework/folderitem.h"

#include "support/testenv.h"

namespace {

TEST(ImagingStartup, GivesThePlatformLayerTheTypesAndKindsOfFiles)
{
    imaging::initialize();
    const auto photo = FolderItem::Create(testenv::testdata(QStringLiteral("meta/Reagan.jpg")));
    EXPECT_EQ(CoreFoundation::UTType(photo), QStringLiteral("public.jpeg"));
    EXPECT_EQ(CoreFoundation::Kind(photo), QStringLiteral("JPEG image"));
    const auto tiff = FolderItem::Create(testenv::testdata(QStringLiteral("meta/Reagan.tiff")));
    EXPECT_EQ(CoreFoundation::UTType(tiff), QStringLiteral("public.tiff"));
}

} // namespace
