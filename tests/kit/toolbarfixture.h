#pragma once

#include "kit/hitoolbar.h"
#include "kit/hitoolbaritem.h"

#include "support/testenv.h"

#include <QMainWindow>
#include <QStringList>

#include <memory>

namespace kittest {

// The main window's own items.
inline const QString kAdd = QStringLiteral("toolbar.Glarvin.Add");
inline const QString kRemove = QStringLiteral("toolbar.Glarvin.Remove");
inline const QString kAlign = QStringLiteral("toolbar.Glarvin.AlignImages");
inline const QString kSave = QStringLiteral("toolbar.Glarvin.SaveHDR");
inline const QString kToolbarIdentifier = QStringLiteral("org.example.Glarvin2.MainToolbar");

// Makes a bundle with the identifier the main bundle, so the preference domain has a file of its
// own inside the home folder, and puts everything back afterwards.
class PreferenceDomain
{
public:
    explicit PreferenceDomain(const QString &folder);
    ~PreferenceDomain();
    PreferenceDomain(const PreferenceDomain &) = delete;
    PreferenceDomain &operator=(const PreferenceDomain &) = delete;

    // The domain's file on disk.
    QString file() const;
};

// A window's answers to its toolbar, as the main window gives them: the default set, a caption and
// help for each own item (the standard ones are left to the service), and a record of clicks and
// errors.
class ToolbarOwner
{
public:
    explicit ToolbarOwner(HIToolbar &toolbar);

    QStringList defaults = {
        kAdd, kRemove, HIToolbarItem::kFlexibleSpaceIdentifier(), kAlign, kSave};
    bool accept = true;
    QStringList clicks;
    QList<int32_t> errors;
    int created = 0;
};

// The identifiers of the toolbar's items in order.
QStringList identifiersOf(HIToolbar &toolbar);

// A main window with a created, customisable toolbar holding the main window's registrations.
// Each window gets a toolbar identifier of its own unless told one, so arrangements saved by one
// test do not reach another.
struct ToolbarWindow
{
    explicit ToolbarWindow(const QString &identifier = QString());
    ~ToolbarWindow();

    QMainWindow window;
    HIToolbar toolbar;
    std::unique_ptr<ToolbarOwner> owner;
};

} // namespace kittest
