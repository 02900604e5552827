#pragma once

#include "framework/result.h"

#include <QString>
#include <QStringList>

// The installed copy's place in the desktop: a launcher entry in $XDG_DATA_HOME/applications (so
// it shows in the application menu and the file manager's "Open With"), and, where the desktop
// has a scriptable favourites list (GNOME Shell's favourite apps), a pin in that list.
namespace install {

class DesktopLauncher
{
public:
    // desktopId: "<bundle identifier>.desktop".
    explicit DesktopLauncher(const QString &bundleIdentifier);

    QString desktopId() const { return m_desktopId; }
    // $XDG_DATA_HOME/applications/<desktop id>.
    QString entryPath() const;

    // The text of the entry for a bundle at bundlePath whose executable is executableName and
    // whose icon file (in Resources) is iconFile. Empty when a path holds a character that an
    // entry cannot carry (a control character).
    static QByteArray entryText(const QString &name, const QString &bundlePath,
                                const QString &executableName, const QString &iconFile);
    // The Exec value for one program path, quoted and escaped for the entry format.
    static QString execValue(const QString &programPath);

    // Writes the entry atomically and refreshes the menu cache when the desktop has one.
    framework::Status write(const QString &name, const QString &bundlePath,
                            const QString &executableName, const QString &iconFile) const;

    // GNOME favourites. The program that reads and writes them (gsettings; tests give a fake).
    void setSettingsProgram(const QString &program) { m_gsettings = program; }
    // True when the desktop offers a favourites list we can write.
    bool favouritesOffered() const;
    QStringList favourites() const;
    bool isPinned() const;
    // Adds the entry to the favourites (once); false when it could not.
    bool pin() const;

private:
    QString m_desktopId;
    QString m_gsettings = QStringLiteral("gsettings");
};

} // namespace install
