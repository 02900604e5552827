/*
 * Provides scaffolding for toolbar tests. PreferenceDomain writes a minimal Info.plist into a
 * bundle under the given folder, makes that bundle the main bundle, and clears preference state
 * both when it is made and when it is destroyed. ToolbarOwner connects to a toolbar's signals: it
 * supplies the default items, fills in a caption and help tag for each item it accepts, and
 * records clicks and errors. ToolbarWindow creates a customisable toolbar on its window under a
 * per-window identifier and registers the allowed items.
 */
#include "toolbarfixture.h"

#include "platform/cfbundleref.h"
#include "platform/cfpreferences.h"
#include "platform/preferencestore.h"

#include <QDir>
#include <QFile>

namespace kittest {

namespace {

// Written into the Info.plist and also used by file() to find the domain file, so both always
// refer to the same domain.
const char kBundleIdentifier[] = "org.example.KitToolbar";

} // namespace

PreferenceDomain::PreferenceDomain(const QString &folder)
{
    // For example, folder "/tmp/h" gives "/tmp/h/KitToolbar.app", with the plist at
    // "/tmp/h/KitToolbar.app/Contents/Info.plist".
    const QString bundle = folder + QStringLiteral("/KitToolbar.app");
    QDir().mkpath(bundle + QStringLiteral("/Contents"));
    QFile info(bundle + QStringLiteral("/Contents/Info.plist"));
    if (info.open(QIODevice::WriteOnly)) {
        info.write("<plist><dict><key>CFBundleIdentifier</key><string>");
        info.write(kBundleIdentifier);
        info.write("</string></dict></plist>");
    }
    info.close();
    // The main bundle is switched before the two resets run.
    setMainBundleFolder(bundle);
    CFPreferences::resetForTesting();
    preferencestore::forgetAll();
}

PreferenceDomain::~PreferenceDomain()
{
    // Teardown runs in reverse order: the resets come first, then the main bundle is cleared by
    // passing an empty folder.
    CFPreferences::resetForTesting();
    preferencestore::forgetAll();
    setMainBundleFolder(QString());
}

QString PreferenceDomain::file() const
{
    return preferencestore::domainFile(QString::fromLatin1(kBundleIdentifier));
}

ToolbarOwner::ToolbarOwner(HIToolbar &toolbar)
{
    // Appends the current defaults at the moment the toolbar asks, so a test can change defaults
    // before that happens.
    QObject::connect(
        &toolbar, &HIToolbar::DefaultItems, [this](QStringList *items) { *items << defaults; });
    // Only items whose identifier carries the "toolbar.Glarvin." prefix are taken, and only while
    // accept is true; for any other item *use is left as it was. For kAlign, the last dot section
    // gives the caption "AlignImages" and the help tag "Help for AlignImages".
    QObject::connect(&toolbar, &HIToolbar::ItemCreated, [this](HIToolbarItem *item, bool *use) {
        const QString identifier = item->Identifier();
        if (!accept || !identifier.startsWith(QStringLiteral("toolbar.Glarvin.")))
            return;
        item->setCaption(identifier.section(QLatin1Char('.'), -1));
        item->setHelpTag(QStringLiteral("Help for ") + identifier.section(QLatin1Char('.'), -1));
        ++created;
        *use = true;
    });
    QObject::connect(&toolbar, &HIToolbar::ItemClicked, [this](const QString &identifier) {
        clicks << identifier;
    });
    QObject::connect(&toolbar, &HIToolbar::Error, [this](int32_t err) { errors << err; });
}

// Reads the items in the order toolbar.Items() returns them.
QStringList identifiersOf(HIToolbar &toolbar)
{
    QStringList out;
    for (const auto &item : toolbar.Items())
        out << item->Identifier();
    return out;
}

// The toolbar member is declared before owner, so it exists when owner connects to it here; owner
// is destroyed before toolbar.
ToolbarWindow::ToolbarWindow(const QString &identifier)
    : owner(std::make_unique<ToolbarOwner>(toolbar))
{
    // The counter is shared by every ToolbarWindow in the process. The first unnamed window gets
    // kToolbarIdentifier + "1", the next gets + "2", and so on.
    static int s_made = 0;
    window.resize(700, 300);
    const QString name =
        identifier.isEmpty() ? kToolbarIdentifier + QString::number(++s_made) : identifier;
    // Items are registered only if Create succeeds; otherwise the toolbar is left empty.
    if (toolbar.Create(&window, name)) {
        toolbar.setIsCustomizable(true);
        for (const QString &allowed : {kAdd,
                                       kRemove,
                                       kAlign,
                                       kSave,
                                       HIToolbarItem::kSeparatorIdentifier(),
                                       HIToolbarItem::kSpaceIdentifier(),
                                       HIToolbarItem::kFlexibleSpaceIdentifier(),
                                       HIToolbarItem::kCustomizeIdentifier()})
            toolbar.RegisterToolbarItem(allowed);
    }
}

ToolbarWindow::~ToolbarWindow()
{
    // Runs before any member is destroyed, so owner still exists while the toolbar is torn down.
    toolbar.Destroy();
}

} // namespace kittest
