/*
 * Exercises the toolbar layer: the four-character code helpers, the registry that maps a toolbar
 * handle back to its HIToolbar, creation inside a window, filling from a default or saved set
 * through ItemCreated, the event handlers that answer the toolbar service, and item editing,
 * enabling, display mode and size. Most tests build a ToolbarWindow from the shared fixture, whose
 * owner supplies the default identifiers, records clicks and errors, and can refuse items. Showing
 * the window is what lets the toolbar fill and its ToolbarView build one action per item. Handlers
 * are called directly with hand-made TS::Event values, so each test can pick the class, the kind
 * and the parameters it needs.
 */
#include "kit/hitoolbar.h"
#include "kit/hitoolbaritem.h"
#include "kit/hitoolbarmodule.h"
#include "kit/toolbarservice.h"
#include "kit/toolbarview.h"
#include "kit/ifkwindowextensions.h"

#include "kittestutil.h"
#include "toolbarfixture.h"

#include "framework/exceptions.h"
#include "os/cfcollections.h"
#include "os/cfstrings.h"
#include "platform/cfstring.h"

#include <QAction>
#include <QFile>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using namespace kittest;
namespace TS = ToolbarService;

// Gives each test a temporary home folder and a preference domain rooted in it, so saved toolbar
// arrangements never leak from one test into another.
class HIToolbarTest : public testenv::TempHomeTest
{
protected:
    // The base SetUp runs first because the domain is built from home().path(), which exists only
    // after it.
    void SetUp() override
    {
        testenv::TempHomeTest::SetUp();
        m_domain = std::make_unique<PreferenceDomain>(home().path());
    }
    // The domain is dropped before the base TearDown removes the temporary home it points into.
    void TearDown() override
    {
        m_domain.reset();
        testenv::TempHomeTest::TearDown();
    }
    // Valid only between SetUp and TearDown; a test that calls it at another time dereferences an
    // empty pointer.
    PreferenceDomain &domain() { return *m_domain; }

private:
    std::unique_ptr<PreferenceDomain> m_domain;
};

// A four-character code packs its first character into the most significant byte, so "tbar"
// becomes 0x74 for 't' followed by the other three bytes.
TEST(HIToolbarModule, FourCharacterCodes)
{
    using namespace HIToolbarModule;
    EXPECT_EQ(OSTypeToUInt32(QStringLiteral("tbar")), 0x74626172u);
    EXPECT_EQ(OSTypeToUInt32(QStringLiteral("marr")), 0x6D617272u);
    // A short code is padded on the right with spaces (0x20), so "ab" fills the two low bytes with
    // 0x20 0x20.
    EXPECT_EQ(OSTypeToUInt32(QStringLiteral("ab")), 0x61622020u) << "padded with spaces";
    // Anything past four characters is dropped: "toolong" packs the same as "tool".
    EXPECT_EQ(OSTypeToUInt32(QStringLiteral("toolong")), OSTypeToUInt32(QStringLiteral("tool")));
    EXPECT_EQ(SmartReverse(QStringLiteral("tbar")), QStringLiteral("rabt"));
    EXPECT_EQ(Reverse(QStringLiteral("abc")), QStringLiteral("cba"));
    // Each code used by the toolbar must come back unchanged through codeText, which turns the
    // packed number back into its text.
    for (const char *code : {"tbar", "tbit", "marr", "cfma", "tbii", "cfst", "tcfg"}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(codeText(OSTypeToUInt32(QLatin1String(code))), QLatin1String(code));
    }
}

// Five (class, kind) pairs at eight bytes each make 40 bytes. Entry i keeps its class at byte 8*i
// and its kind at 8*i+4, so the third pair, kind 5, has its class at 16 and its kind at 20.
TEST(HIToolbarModule, EventTypeListLaysOutEightBytesPerEntry)
{
    const QString tbar = QStringLiteral("tbar");
    const QByteArray list =
        HIToolbarModule::eventTypeList({{tbar, 7}, {tbar, 8}, {tbar, 5}, {tbar, 6}, {tbar, 9}});
    ASSERT_EQ(list.size(), 40);
    uint32_t kind = 0;
    std::memcpy(&kind, list.constData() + 20, 4);
    EXPECT_EQ(kind, 5u) << "entry 2 holds kind 5 in bytes 20 to 23";
    uint32_t eventClass = 0;
    std::memcpy(&eventClass, list.constData() + 16, 4);
    EXPECT_EQ(eventClass, TS::kEventClassToolbar);
    // The raw class bytes read "rabt" because the packed value is stored in host order; on a
    // little-endian machine this is the code reversed.
    EXPECT_EQ(list.mid(16, 4), QByteArray("rabt"));
}

// The registry maps a handle back to the live HIToolbar that owns it; handle 0 finds nothing.
TEST_F(HIToolbarTest, RegistryFindsLiveToolbarsByTheirReference)
{
    ToolbarWindow a;
    ToolbarWindow b;
    ASSERT_NE(a.toolbar.Handle(), b.toolbar.Handle());
    EXPECT_EQ(HIToolbarModule::FindToolbar(a.toolbar.Handle()), &a.toolbar);
    EXPECT_EQ(HIToolbarModule::FindToolbar(b.toolbar.Handle()), &b.toolbar);
    EXPECT_EQ(HIToolbarModule::FindToolbar(0), nullptr);

    const int32_t at = HIToolbarModule::IndexOf(&a.toolbar);
    // Appending a toolbar that is already registered leaves it where it was, not listed twice.
    HIToolbarModule::Append(&a.toolbar);
    EXPECT_EQ(HIToolbarModule::IndexOf(&a.toolbar), at) << "appended once only";
    HIToolbar never;
    // Removing a toolbar that was never registered changes nothing for the others.
    HIToolbarModule::Remove(&never);
    EXPECT_EQ(HIToolbarModule::FindToolbar(b.toolbar.Handle()), &b.toolbar);

    const int32_t handle = a.toolbar.Handle();
    // Destroy takes the toolbar out of the registry, so its old handle finds nothing and the
    // handlers answer with an empty list.
    a.toolbar.Destroy();
    EXPECT_EQ(HIToolbarModule::FindToolbar(handle), nullptr);
    EXPECT_EQ(TS::allowedIdentifiers(handle), QStringList()) << "its handlers answer nothing";
    EXPECT_EQ(HIToolbarModule::FindToolbar(b.toolbar.Handle()), &b.toolbar);
}

// Identifiers are compared without regard to case: "A" and the second "b" are duplicates and are
// dropped. The first spelling and the order of first registration are kept.
TEST(HIToolbar, RegisteredIdentifiersIgnoreCaseAndKeepTheirOrder)
{
    HIToolbar toolbar;
    toolbar.RegisterToolbarItem(QStringLiteral("a"));
    toolbar.RegisterToolbarItem(QStringLiteral("b"));
    toolbar.RegisterToolbarItem(QStringLiteral("A"));
    toolbar.RegisterToolbarItem(QStringLiteral("b"));
    EXPECT_EQ(toolbar.Count(), 2);
    EXPECT_EQ(toolbar.Item(0), QStringLiteral("a"));
    EXPECT_EQ(toolbar.Item(1), QStringLiteral("b"));
    EXPECT_EQ(toolbar.IndexOf(QStringLiteral("B")), 1);
    EXPECT_EQ(toolbar.IndexOf(QStringLiteral("c")), -1);
}

TEST_F(HIToolbarTest, CreateFailuresStopWhereTheyHappen)
{
    {
        QMainWindow window;
        HIToolbar toolbar;
        ToolbarOwner owner(toolbar);
        // An empty identifier fails before any handle is made: the parent is still recorded, the
        // handle stays 0, the toolbar is not registered and no preference file appears.
        EXPECT_FALSE(toolbar.Create(&window, QString())) << "the toolbar cannot be made";
        EXPECT_EQ(owner.errors, QList<int32_t>({TS::kParamErr}));
        EXPECT_EQ(toolbar.Parent(), &window);
        EXPECT_EQ(toolbar.Handle(), 0);
        EXPECT_EQ(HIToolbarModule::IndexOf(&toolbar), -1);
        EXPECT_FALSE(QFile::exists(domain().file())) << "preferences untouched";
    }
    {
        QWidget notMain;
        HIToolbar toolbar;
        ToolbarOwner owner(toolbar);
        toolbar.RegisterToolbarItem(kAdd);
        // A parent that is not a QMainWindow fails later, after the handle is made, the toolbar is
        // registered and its handlers are installed, so the test must Destroy it itself.
        EXPECT_FALSE(toolbar.Create(&notMain, kToolbarIdentifier)) << "no place for a toolbar";
        EXPECT_EQ(owner.errors, QList<int32_t>({TS::kParamErr}));
        EXPECT_EQ(HIToolbarModule::FindToolbar(toolbar.Handle()), &toolbar) << "registered";
        EXPECT_EQ(TS::allowedIdentifiers(toolbar.Handle()), QStringList({kAdd}))
            << "and its handlers installed";
        toolbar.Destroy();
    }
}

TEST_F(HIToolbarTest, CreatedToolbarShowsInItsWindow)
{
    QMainWindow window;
    HIToolbar toolbar;
    ToolbarOwner owner(toolbar);
    ASSERT_TRUE(toolbar.Create(&window, kToolbarIdentifier));
    EXPECT_TRUE(owner.errors.isEmpty());
    EXPECT_TRUE(toolbar.Visible());
    EXPECT_EQ(toolbar.Identifier()->StringValue(), kToolbarIdentifier);
    // Creation sets bit 0x40 in the window attributes, the bit the test's message calls the title
    // bar's toolbar button.
    EXPECT_EQ(ifkWindowExtensions::WindowAttributes(&window) & 0x40u, 0x40u)
        << "the title bar's toolbar button";
    EXPECT_FALSE(toolbar.IsCustomizable()) << "until asked for";
    toolbar.setIsCustomizable(true);
    EXPECT_TRUE(toolbar.IsCustomizable());
    // Setting bits 0x10 and 0x1 directly must not change the customizable answer, which reads only
    // its own bit.
    TS::ChangeToolbarAttributes(toolbar.Handle(), 0x10 | 0x1, 0);
    EXPECT_TRUE(toolbar.IsCustomizable()) << "other bits do not matter";
    toolbar.setIsCustomizable(false);
    EXPECT_FALSE(toolbar.IsCustomizable());
    toolbar.setVisible(false);
    EXPECT_FALSE(toolbar.Visible());

    auto *view = window.findChild<ToolbarView *>();
    ASSERT_NE(view, nullptr);
    // The view is made fixed in place, with the label under the icon.
    EXPECT_FALSE(view->isMovable());
    EXPECT_EQ(view->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    toolbar.Destroy();
}

TEST_F(HIToolbarTest, DefaultSetFillsTheToolbarThroughItemCreated)
{
    ToolbarWindow w;
    // The owner's defaults are appended to the fixture's set: two standard identifiers plus one no
    // handler knows.
    w.owner->defaults << HIToolbarItem::kFlexibleSpaceIdentifier()
                      << HIToolbarItem::kCustomizeIdentifier() << QStringLiteral("unknown.item");
    w.window.show();
    const QStringList expected = {kAdd,
                                  kRemove,
                                  HIToolbarItem::kFlexibleSpaceIdentifier(),
                                  kAlign,
                                  kSave,
                                  HIToolbarItem::kFlexibleSpaceIdentifier(),
                                  HIToolbarItem::kCustomizeIdentifier()};
    // The unknown identifier yields no item. ItemCreated fires only for the four custom items, not
    // for the flexible space or the customize item.
    EXPECT_EQ(identifiersOf(w.toolbar), expected) << "both flexible spaces; nothing for unknown";
    EXPECT_EQ(w.owner->created, 4);

    auto *view = w.window.findChild<ToolbarView *>();
    // Spaces get an action too, so the view holds seven actions for seven items.
    EXPECT_EQ(view->actions().size(), expected.size()) << "one entry per item, spaces included";
    const auto add = w.toolbar.Item(kAdd);
    ASSERT_TRUE(add);
    QAction *action = view->actionOf(add->Handle());
    ASSERT_NE(action, nullptr);
    // The text "Add" and the tip "Help for Add" come from the fixture's ItemCreated handler.
    EXPECT_EQ(action->text(), QStringLiteral("Add"));
    EXPECT_EQ(action->toolTip(), QStringLiteral("Help for Add"));
    action->trigger();
    EXPECT_EQ(w.owner->clicks, QStringList({kAdd}));

    // The action follows later changes to its item, both enabled state and caption.
    add->setEnabled(false);
    EXPECT_FALSE(action->isEnabled()) << "the button follows its item";
    add->setCaption(QStringLiteral("Add Photos"));
    EXPECT_EQ(action->text(), QStringLiteral("Add Photos"));
}

TEST_F(HIToolbarTest, HandlerThatRaisesWhileFillingLeavesAUsableToolbar)
{
    ToolbarWindow w;
    // Throwing from ItemCreated for Align stops filling partway through.
    QObject::connect(&w.toolbar, &HIToolbar::ItemCreated, [](HIToolbarItem *item, bool *) {
        if (item->Identifier() == kAlign)
            throw RuntimeException(QStringLiteral("no picture for Align"));
    });
    // The exception leaves Items() to the caller. The items made before Align stay, and the
    // toolbar is not filled a second time on later calls or when shown, so the view holds three
    // actions.
    EXPECT_THROW(w.toolbar.Items(), RuntimeException) << "the failure reaches the caller";
    EXPECT_EQ(identifiersOf(w.toolbar),
              QStringList({kAdd, kRemove, HIToolbarItem::kFlexibleSpaceIdentifier()}))
        << "what was made before stays; the toolbar is not filled again";
    w.window.show();
    EXPECT_EQ(w.window.findChild<ToolbarView *>()->actions().size(), 3);
}

TEST_F(HIToolbarTest, HandlersAnswerOnlyTheirEvents)
{
    ToolbarWindow w;
    w.window.show();
    int raised = 0;
    // Each of the five signals bumps one counter, so a case shows how many signals a single event
    // raised.
    for (auto signal : {&HIToolbar::ItemAdded,
                        &HIToolbar::ItemRemoved,
                        &HIToolbar::LayoutChanged,
                        &HIToolbar::DisplayModeChanged,
                        &HIToolbar::DisplaySizeChanged})
        QObject::connect(&w.toolbar, signal, [&] { ++raised; });
    struct Case
    {
        uint32_t eventClass, kind;
        int32_t status;
        int raised;
    };
    // Only toolbar-class events of the handled kinds answer kNoErr and raise exactly one signal.
    // Kinds 4 and 10, the item class and a window class are passed on as kNotHandled with nothing
    // raised.
    const Case cases[] = {
        {TS::kEventClassToolbar, 4, TS::kNotHandled, 0},
        {TS::kEventClassToolbar, 10, TS::kNotHandled, 0},
        {TS::kEventClassToolbarItem, 7, TS::kNotHandled, 0},
        {TS::fourCC("wind"), 5, TS::kNotHandled, 0},
        {TS::kEventClassToolbar, 5, TS::kNoErr, 1},
        {TS::kEventClassToolbar, 9, TS::kNoErr, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << HIToolbarModule::codeText(c.eventClass).toStdString() << " " << c.kind);
        raised = 0;
        TS::Event event;
        event.eventClass = c.eventClass;
        event.kind = c.kind;
        EXPECT_EQ(HIToolbarModule::ToolbarDelegate(nullptr, &event, w.toolbar.Handle()), c.status);
        EXPECT_EQ(raised, c.raised);
    }
    TS::Event event;
    event.eventClass = TS::kEventClassToolbar;
    event.kind = 5;
    // Handle 0 has no toolbar behind it, so even a handled kind is passed on.
    EXPECT_EQ(HIToolbarModule::ToolbarDelegate(nullptr, &event, 0), TS::kNotHandled);
    raised = 0;
    // TriggerEvent with a kind outside the handled ones raises no signal either.
    w.toolbar.TriggerEvent(4);
    w.toolbar.TriggerEvent(10);
    EXPECT_EQ(raised, 0);
}

TEST_F(HIToolbarTest, IdentifierHandlersFillTheArrayOrLeaveIt)
{
    HIToolbar empty;
    QMainWindow window;
    ASSERT_TRUE(empty.Create(&window, kToolbarIdentifier));
    // The array retains what is appended (kCFTypeArrayCallBacks), so the test releases its own
    // reference to "already" straight away.
    CFMutableArrayRef array = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    CFStringRef already = os::createString(QStringLiteral("already"));
    CFArrayAppendValue(array, already);
    CFRelease(already);
    TS::Event event;
    event.eventClass = TS::kEventClassToolbar;
    event.kind = TS::kGetDefaultIdentifiers;
    TS::SetEventParameter(
        &event, TS::kParamMutableArray, TS::kTypeMutableArray, &array, sizeof array);
    EXPECT_EQ(HIToolbarModule::GetDefaultIdentifiers(nullptr, &event, empty.Handle()), TS::kNoErr);
    // Without a DefaultItems handler the answer is still kNoErr, and the array keeps only what it
    // came with.
    EXPECT_EQ(CFArrayGetCount(array), 1) << "no DefaultItems handler: the array as it came";
    EXPECT_EQ(HIToolbarModule::GetAllowedIdentifiers(nullptr, &event, empty.Handle()), TS::kNoErr);
    EXPECT_EQ(CFArrayGetCount(array), 1) << "nothing registered: nothing appended";
    // Handle 0 and an event that carries no mutable array are both passed on as kNotHandled.
    EXPECT_EQ(HIToolbarModule::GetDefaultIdentifiers(nullptr, &event, 0), TS::kNotHandled);
    TS::Event noArray;
    noArray.eventClass = TS::kEventClassToolbar;
    EXPECT_EQ(HIToolbarModule::GetDefaultIdentifiers(nullptr, &noArray, empty.Handle()),
              TS::kNotHandled);

    // Both flexible spaces reach the array: duplicates are not filtered here, giving 1 + 2 = 3
    // entries.
    QObject::connect(&empty, &HIToolbar::DefaultItems, [](QStringList *items) {
        *items << HIToolbarItem::kFlexibleSpaceIdentifier()
               << HIToolbarItem::kFlexibleSpaceIdentifier();
    });
    EXPECT_EQ(HIToolbarModule::GetDefaultIdentifiers(nullptr, &event, empty.Handle()), TS::kNoErr);
    ASSERT_EQ(CFArrayGetCount(array), 3) << "duplicates passed on";
    EXPECT_EQ(os::stringText(CFArrayGetValueAtIndex(array, 2)),
              HIToolbarItem::kFlexibleSpaceIdentifier());
    CFRelease(array);
    empty.Destroy();
}

// The owner's accept flag decides whether a requested item is made.
TEST_F(HIToolbarTest, RefusedItemIsNotHandedBack)
{
    ToolbarWindow w;
    w.owner->accept = false;
    TS::Event event;
    event.eventClass = TS::kEventClassToolbar;
    event.kind = TS::kCreateItemWithIdentifier;
    CFStringRef text = os::createString(kAdd);
    TS::SetEventParameter(&event, TS::kParamIdentifier, TS::kTypeCFString, &text, sizeof text);
    // A refused item is reported as kNotHandled and no kParamItem is set on the event.
    EXPECT_EQ(HIToolbarModule::CreateToolbarItem(nullptr, &event, w.toolbar.Handle()),
              TS::kNotHandled);
    EXPECT_FALSE(event.parameters.contains(TS::kParamItem));

    w.owner->accept = true;
    EXPECT_EQ(HIToolbarModule::CreateToolbarItem(nullptr, &event, w.toolbar.Handle()), TS::kNoErr);
    int32_t made = 0;
    ASSERT_EQ(TS::GetEventParameter(&event, TS::kParamItem, TS::kTypeItem, &made, sizeof made),
              TS::kNoErr);
    EXPECT_EQ(HIToolbarItem(made).Identifier(), kAdd);
    // The item handed back in the event is released by the test, along with the identifier string
    // it created.
    TS::ReleaseItem(made);
    CFRelease(text);

    const int before = int(w.toolbar.Items().size());
    w.owner->accept = false;
    // AppendItem for a refused identifier adds nothing and reports no error.
    w.toolbar.AppendItem(kSave);
    EXPECT_EQ(w.toolbar.Items().size(), before) << "nothing added";
    EXPECT_TRUE(w.owner->errors.isEmpty()) << "and nothing reported";
}

// Appending is the first thing done to the toolbar: the item goes after the set the toolbar fills
// itself with, saved or default, not before it.
TEST_F(HIToolbarTest, AppendToAToolbarNotYetFilledGoesAfterItsSet)
{
    // Each case appends kRemove before anything else touches the toolbar, then checks that it
    // lands after the set the toolbar fills itself with.
    const QString flexible = HIToolbarItem::kFlexibleSpaceIdentifier();
    const QString identifier = QStringLiteral("org.example.Glarvin2.AppendFirst");
    {
        // Leaves a saved arrangement: the default set without Remove.
        ToolbarWindow earlier(identifier);
        // Drops Remove at index 1, leaving Add, flexible, Align, Save to be saved when this window
        // closes.
        earlier.toolbar.RemoveItem(1);
        ASSERT_EQ(identifiersOf(earlier.toolbar), QStringList({kAdd, flexible, kAlign, kSave}));
    }
    struct Case
    {
        const char *what;
        QString identifier;
        QStringList expected;
    };
    const Case cases[] = {
        {"default set", QString(), {kAdd, kRemove, flexible, kAlign, kSave, kRemove}},
        {"saved arrangement", identifier, {kAdd, flexible, kAlign, kSave, kRemove}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ToolbarWindow w(c.identifier);
        w.toolbar.AppendItem(kRemove);
        EXPECT_EQ(identifiersOf(w.toolbar), c.expected);
        w.window.show();
        // The view shows the same count, so the appended item was not lost when the window was
        // shown.
        EXPECT_EQ(w.window.findChild<ToolbarView *>()->actions().size(), c.expected.size());
    }
}

TEST_F(HIToolbarTest, ItemsByIdentifierAndEditing)
{
    ToolbarWindow w;
    w.window.show();
    int added = 0, removed = 0;
    QObject::connect(&w.toolbar, &HIToolbar::ItemAdded, [&] { ++added; });
    QObject::connect(&w.toolbar, &HIToolbar::ItemRemoved, [&] { ++removed; });
    const auto first = w.toolbar.Item(kAdd);
    // Appending an identifier already present adds a second item and raises ItemAdded once.
    w.toolbar.AppendItem(kAdd);
    EXPECT_EQ(added, 1);
    EXPECT_EQ(identifiersOf(w.toolbar).count(kAdd), 2);
    // Lookup ignores case and returns the first match in toolbar order, here the original Add.
    EXPECT_EQ(w.toolbar.Item(kAdd.toUpper())->Handle(), first->Handle())
        << "the first in toolbar order, ignoring case";
    w.toolbar.AppendItem(HIToolbarItem::kFlexibleSpaceIdentifier());
    // The window makes no item for a standard identifier appended this way, so nothing is added
    // and no signal fires.
    EXPECT_EQ(added, 1) << "the window makes no standard item: nothing appended";

    w.toolbar.RemoveItem(1);
    EXPECT_EQ(removed, 1);
    // After the Remove item is taken out, lookup by its identifier yields null.
    EXPECT_EQ(w.toolbar.Item(kRemove), nullptr) << "removed by the user: no item";
    // Count is the number of registered identifiers; removing an item does not change it.
    EXPECT_EQ(w.toolbar.Count(), 8) << "Count counts registrations, not items";

    w.toolbar.InsertItem(0, kRemove);
    EXPECT_EQ(identifiersOf(w.toolbar).first(), kRemove);
    // Index 42 is out of range and reaches the owner as a single kParamErr.
    w.toolbar.RemoveItem(42);
    EXPECT_EQ(w.owner->errors, QList<int32_t>({TS::kParamErr}));
}

// Disabling the toolbar records each item's state and its customizable flag, then disables
// everything; enabling puts the recorded states back.
TEST_F(HIToolbarTest, EnabledRecordRestoresWhatWasThere)
{
    struct Case
    {
        const char *what;
        bool secondDisable;
        bool addBetween;
        // Expected states in toolbar order after enabling again; a sixth entry appears only when
        // Save was added in between.
        QList<bool> expected; // Add, Remove, flexible, Align, flexible, [Save added]
        bool customizable;
    };
    // First case: Remove was disabled before the record, so it stays disabled; every other item
    // and customizable return to true.
    const Case cases[] = {
        {"disable then enable", false, false, {true, false, true, true, true}, true},
        {"added in between keeps its state",
         false,
         true,
         {true, false, true, true, true, false},
         true},
        {"disabled twice stays disabled", true, false, {false, false, false, false, false}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ToolbarWindow w;
        w.owner->defaults = {kAdd,
                             kRemove,
                             HIToolbarItem::kFlexibleSpaceIdentifier(),
                             kAlign,
                             HIToolbarItem::kFlexibleSpaceIdentifier()};
        w.window.show();
        w.toolbar.Item(kRemove)->setEnabled(false);
        // Two flexible spaces share one record entry: the last one's state (enabled).
        w.toolbar.Items().at(2)->setEnabled(false);
        // From here every item reads disabled and customizing is off until the toolbar is enabled
        // again.
        w.toolbar.setEnabled(false);
        for (const auto &item : w.toolbar.Items())
            EXPECT_FALSE(item->Enabled());
        EXPECT_FALSE(w.toolbar.IsCustomizable());
        if (c.secondDisable)
            w.toolbar.setEnabled(false);
        if (c.addBetween) {
            w.toolbar.AppendItem(kSave);
            w.toolbar.Items().last()->setEnabled(false);
        }
        w.toolbar.setEnabled(true);
        QList<bool> states;
        for (const auto &item : w.toolbar.Items())
            states << item->Enabled();
        EXPECT_EQ(states, c.expected);
        EXPECT_EQ(w.toolbar.IsCustomizable(), c.customizable);
    }

    ToolbarWindow w;
    w.window.show();
    w.toolbar.Item(kSave)->setEnabled(false);
    // Enabling without an earlier disable has no record to restore, so Save keeps its own disabled
    // state.
    w.toolbar.setEnabled(true);
    EXPECT_FALSE(w.toolbar.Item(kSave)->Enabled()) << "no record: nothing changes";
    EXPECT_TRUE(w.toolbar.Item(kAdd)->Enabled());
}

TEST_F(HIToolbarTest, UpdateEnabledAsksForEachItemInOrder)
{
    ToolbarWindow w;
    w.window.show();
    QStringList asked;
    // The handler decides each item's state: everything but Save is enabled.
    QObject::connect(&w.toolbar, &HIToolbar::EnableToolItem, [&](HIToolbarItem *item) {
        asked << item->Identifier();
        item->setEnabled(item->Identifier() != kSave);
    });
    w.toolbar.UpdateEnabled();
    // One request per item, in the order the toolbar holds them.
    EXPECT_EQ(asked, identifiersOf(w.toolbar));
    EXPECT_FALSE(w.toolbar.Item(kSave)->Enabled());
    EXPECT_TRUE(w.toolbar.Item(kAdd)->Enabled());
}

TEST_F(HIToolbarTest, DisplayModeAndSizeReachTheView)
{
    ToolbarWindow w;
    w.window.show();
    int modes = 0, sizes = 0;
    QObject::connect(&w.toolbar, &HIToolbar::DisplayModeChanged, [&] { ++modes; });
    QObject::connect(&w.toolbar, &HIToolbar::DisplaySizeChanged, [&] { ++sizes; });
    auto *view = w.window.findChild<ToolbarView *>();
    // The mode maps onto the view's button style: label only gives text only, icon only gives icon
    // only.
    w.toolbar.setDisplayMode(TS::kModeLabelOnly);
    EXPECT_EQ(w.toolbar.DisplayMode(), TS::kModeLabelOnly);
    EXPECT_EQ(view->toolButtonStyle(), Qt::ToolButtonTextOnly);
    w.toolbar.setDisplayMode(TS::kModeIconOnly);
    EXPECT_EQ(view->toolButtonStyle(), Qt::ToolButtonIconOnly);
    w.toolbar.setDisplaySize(TS::kSizeSmall);
    // The small size gives the view 24 by 24 icons.
    EXPECT_EQ(view->iconSize(), QSize(24, 24));
    EXPECT_EQ(modes, 2);
    EXPECT_EQ(sizes, 1);
    // 17 is not a known mode, so it is reported as kParamErr and the previous mode stays.
    w.toolbar.setDisplayMode(17);
    EXPECT_EQ(w.owner->errors, QList<int32_t>({TS::kParamErr}));
    EXPECT_EQ(w.toolbar.DisplayMode(), TS::kModeIconOnly);
}

} // namespace
