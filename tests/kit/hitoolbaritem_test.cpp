/*
 * Tests HIToolbarItem on its own, mostly through items made directly and released at the end of
 * each test. CountingItem collects every status that reaches HandleError, so a test can tell a
 * quiet failure from a reported one. Item state is read back through the toolbar service:
 * itemFacts for help texts and icon, GetItemAttributes for flag bits, GetItemCommandID for the
 * packed command. The last test puts an item inside a ToolbarWindow to check that a click is
 * routed to the toolbar holding the item, and that no click is delivered once that toolbar is
 * destroyed.
 */
#include "kit/hitoolbaritem.h"
#include "kit/hitoolbar.h"
#include "kit/toolbarservice.h"

#include "toolbarfixture.h"

#include "framework/folderitem.h"
#include "imaging/cgimage.h"
#include "platform/cfstring.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

namespace {

using namespace kittest;
namespace TS = ToolbarService;

// Counts what reaches HandleError.
class CountingItem : public HIToolbarItem
{
public:
    using HIToolbarItem::HIToolbarItem;
    // Records each status in the order it arrives instead of passing it on.
    void HandleError(int32_t status) override { statuses << status; }
    QList<int32_t> statuses;
};

// An item made the way the toolbar makes one, dropped at the end of the test.
struct OwnItem
{
    // Builds the item from its identifier; the destructor then releases the handle that
    // construction made.
    explicit OwnItem(const QString &identifier)
        : item(identifier)
    {}
    ~OwnItem() { TS::ReleaseItem(item.Handle()); }
    CountingItem item;
};

TEST(HIToolbarItem, HelpTagsSendTheLongTextOnlyWhenThereIsOne)
{
    OwnItem own(kAdd);
    HIToolbarItem &item = own.item;
    struct Step
    {
        const char *what;
        bool setLong;
        const char *text;
        bool hasLong;
        const char *shortSent;
    };
    // Steps run in order on one item, so each builds on what the one before left: the long text
    // set in step two is still there in step three.
    const Step steps[] = {
        {"short alone", false, "Add photos", false, "Add photos"},
        {"then a long text: both", true, "Adds photos to this HDR", true, "Add photos"},
        {"an empty short text goes with the long", false, "", true, ""},
        {"long back to empty: short alone", true, "", false, ""},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        if (s.setLong)
            item.setLongHelpTag(QString::fromUtf8(s.text));
        else
            item.setHelpTag(QString::fromUtf8(s.text));
        const TS::ItemFacts facts = TS::itemFacts(item.Handle());
        EXPECT_TRUE(facts.hasShortHelp) << "the short text is always sent";
        EXPECT_EQ(facts.shortHelp, QString::fromUtf8(s.shortSent));
        EXPECT_EQ(facts.hasLongHelp, s.hasLong);
    }
    EXPECT_TRUE(own.item.statuses.isEmpty());
    item.setHelpTag(QStringLiteral("shown"));
    // The help text lives in the wrapper, not behind the handle: a new wrapper around the same
    // handle reads it as empty.
    EXPECT_EQ(HIToolbarItem(item.Handle()).HelpTag(), QString())
        << "a fresh wrapper knows only what it was given";
}

TEST(HIToolbarItem, AttributeFlagsChangeOneBitEach)
{
    OwnItem own(kSave);
    HIToolbarItem &item = own.item;
    // Bit 0x10 is set first so each case can show that its own setter leaves the other bits alone.
    TS::ChangeItemAttributes(item.Handle(), 0x10, 0);
    struct Case
    {
        void (HIToolbarItem::*set)(bool);
        bool (HIToolbarItem::*get)() const;
        uint32_t bit;
    };
    // Each setter owns one bit: 1, 2, 4 and 128. Turning it on ORs that bit in and turning it off
    // clears only that bit.
    const Case cases[] = {
        {&HIToolbarItem::setAllowDuplicates, &HIToolbarItem::AllowDuplicates, 1},
        {&HIToolbarItem::setCantBeRemoved, &HIToolbarItem::CantBeRemoved, 2},
        {&HIToolbarItem::setAnchoredLeft, &HIToolbarItem::AnchoredLeft, 4},
        {&HIToolbarItem::setSelected, &HIToolbarItem::Selected, 128},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bit);
        uint32_t before = 0;
        TS::GetItemAttributes(item.Handle(), &before);
        (item.*c.set)(true);
        uint32_t after = 0;
        TS::GetItemAttributes(item.Handle(), &after);
        EXPECT_EQ(after, before | c.bit);
        EXPECT_TRUE((item.*c.get)());
        (item.*c.set)(false);
        TS::GetItemAttributes(item.Handle(), &after);
        EXPECT_EQ(after, before & ~c.bit);
        EXPECT_FALSE((item.*c.get)());
    }
    uint32_t bits = 0;
    TS::GetItemAttributes(item.Handle(), &bits);
    EXPECT_EQ(bits, 0x10u) << "the other bits stayed";
}

TEST(HIToolbarItem, CommandAndCaptionRoundTrip)
{
    OwnItem own(kAlign);
    HIToolbarItem &item = own.item;
    item.setCommandID(QStringLiteral("alig"));
    EXPECT_EQ(item.CommandID(), QStringLiteral("alig"));
    uint32_t code = 0;
    TS::GetItemCommandID(item.Handle(), &code);
    // "alig" is packed with its first character in the most significant byte, the same way the
    // toolbar codes are.
    EXPECT_EQ(code, TS::fourCC("alig")) << "first character most significant";
    item.setCommandID(QStringLiteral("ab"));
    // A command shorter than four characters reads back padded with spaces.
    EXPECT_EQ(item.CommandID(), QStringLiteral("ab  "));
    item.setCaption(QStringLiteral("Align"));
    ASSERT_TRUE(item.Caption());
    EXPECT_EQ(item.Caption()->StringValue(), QStringLiteral("Align"));
    EXPECT_EQ(item.Identifier(), kAlign);
    // An item made outside any toolbar has no toolbar object and toolbar handle 0.
    EXPECT_EQ(item.Toolbar(), nullptr) << "in no toolbar";
    EXPECT_EQ(item.ToolbarHandle(), 0);
}

TEST(HIToolbarItem, WrapperOfNothingFailsQuietly)
{
    // Handle 0 stands for no item: getters return empty, null or false, and the failures come back
    // as statuses.
    CountingItem item(0);
    EXPECT_EQ(item.Identifier(), QString());
    EXPECT_EQ(item.Caption(), nullptr);
    EXPECT_EQ(item.CommandID(), QString());
    EXPECT_FALSE(item.AllowDuplicates());
    EXPECT_FALSE(item.Enabled());
    EXPECT_EQ(item.Toolbar(), nullptr);
    item.setCaption(QStringLiteral("x"));
    item.setEnabled(true);
    item.setHelpTag(QStringLiteral("x"));
    // Nine calls are made, and seven of them report a status, each kParamErr.
    EXPECT_EQ(item.statuses.size(), 7);
    for (int32_t status : item.statuses)
        EXPECT_EQ(status, TS::kParamErr);
    // The help text still reads back, since it is kept in the wrapper whatever the handle.
    EXPECT_EQ(item.HelpTag(), QStringLiteral("x"));
}

TEST(HIToolbarItem, ImagesThatCannotBeHadLeaveTheItemAlone)
{
    testenv::TempHome home;
    OwnItem own(kAdd);
    CountingItem &item = own.item;
    const QString folder = home.path();
    QFile notAnImage(folder + QStringLiteral("/notes.png"));
    ASSERT_TRUE(notAnImage.open(QIODevice::WriteOnly));
    notAnImage.write("these are no pixels");
    notAnImage.close();

    // Every call from here to the icon lookup fails: a null image, a handle-0 wrapper, a missing
    // file, a folder, a file that is not an image, a null file and an unknown icon. None sets an
    // icon and none reports a status.
    item.SetImage(nullptr);
    // This wrapper is a temporary; its own statuses are never looked at.
    CountingItem(0).SetImage(CGImage::createWithPicture(QImage(8, 8, QImage::Format_RGB32)));
    item.SetImageFromFile(std::make_shared<FolderItem>(folder + QStringLiteral("/missing.png")));
    item.SetImageFromFile(std::make_shared<FolderItem>(folder));
    item.SetImageFromFile(std::make_shared<FolderItem>(notAnImage.fileName()));
    item.SetImageFromFile(nullptr);
    item.SetImageFromIcon(QStringLiteral("zzzz"), QStringLiteral("none"));
    EXPECT_TRUE(TS::itemFacts(item.Handle()).icon.isNull());
    EXPECT_TRUE(item.statuses.isEmpty());

    QImage red(16, 16, QImage::Format_ARGB32_Premultiplied);
    red.fill(Qt::red);
    const QString redFile = folder + QStringLiteral("/red.png");
    ASSERT_TRUE(red.save(redFile));
    // A real PNG sets the icon, checked by the colour of its centre pixel.
    item.SetImageFromFile(std::make_shared<FolderItem>(redFile));
    const QIcon fromFile = TS::itemFacts(item.Handle()).icon;
    ASSERT_FALSE(fromFile.isNull());
    EXPECT_EQ(fromFile.pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::red));

    // An icon from the system set replaces the picture taken from the file.
    item.SetImageFromIcon(QStringLiteral("macs"), QStringLiteral("flpy"));
    const QIcon disk = TS::itemFacts(item.Handle()).icon;
    EXPECT_FALSE(disk.isNull());
    EXPECT_NE(disk.cacheKey(), fromFile.cacheKey()) << "the disk replaced the picture";

    QImage blue(8, 8, QImage::Format_ARGB32_Premultiplied);
    blue.fill(Qt::blue);
    // An image given directly replaces the icon again; its centre pixel is blue.
    item.SetImage(CGImage::createWithPicture(blue));
    EXPECT_EQ(TS::itemFacts(item.Handle()).icon.pixmap(8, 8).toImage().pixelColor(4, 4),
              QColor(Qt::blue));
}

TEST(HIToolbarItem, ClickReachesTheToolbarThatHoldsIt)
{
    testenv::TempHome home;
    PreferenceDomain domain(home.path());
    ToolbarWindow w;
    w.window.show();
    const auto save = w.toolbar.Item(kSave);
    ASSERT_TRUE(save);
    EXPECT_EQ(save->Toolbar(), &w.toolbar);
    // Triggering the item's action is delivered to the owner of the toolbar holding it.
    TS::performItemAction(save->Handle());
    EXPECT_EQ(w.owner->clicks, QStringList({kSave}));

    // After Destroy the item no longer finds a live toolbar, so a second click records nothing.
    w.toolbar.Destroy();
    EXPECT_EQ(save->Toolbar(), nullptr) << "no live toolbar object";
    TS::performItemAction(save->Handle());
    EXPECT_EQ(w.owner->clicks.size(), 1);
}

} // namespace
