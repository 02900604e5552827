/*
 * Builds a desktop entry for the installed bundle, writes it to the account's applications folder
 * and can pin it to the GNOME Shell favourites through gsettings. entryText turns the bundle path,
 * executable and icon into entry text and lists as MIME types those of the types the image reader
 * opens. write stores that text atomically and refreshes the MIME cache. pin first checks with
 * favouritesOffered that the gsettings tool runs and the key is writable. It then reads the list
 * with favourites, appends the desktop id and sets the whole list back.
 */
#include "desktoplauncher.h"

#include "imaging/imagecodec.h"
#include "imaging/utitable.h"

#include "framework/atomicfile.h"
#include "framework/systemlog.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

namespace install {

namespace {

// The schema and key of the list of favourite launchers that gsettings reads and writes.
const char kFavouritesSchema[] = "org.gnome.shell";
const char kFavouritesKey[] = "favorite-apps";

// Entry values are single lines, so a line feed in a path would start a new key; any C0 control
// character or DEL makes entryText give up.
bool hasControlCharacter(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    }
    return false;
}

// A value of the entry format's string type: backslash, and nothing else that can occur here.
QString stringValue(const QString &text)
{
    QString out = text;
    // For example a\b becomes a\\b.
    out.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return out;
}

struct Run
{
    bool ok = false;
    QByteArray out;
};

// Gives ok false and no output when the program has not started within 5 s. Otherwise it waits up
// to 10 s and counts only a normal exit with code 0 as success. Standard input is the null device,
// so a tool that reads input gets end of file at once.
Run run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForStarted(5000))
        return {};
    process.waitForFinished(10000);
    return {process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
            process.readAllStandardOutput()};
}

// Parses gsettings' text of a string array: "['a.desktop', 'b.desktop']" or "@as []".
QStringList parseStringArray(const QByteArray &text)
{
    QStringList out;
    // Captures the text between single quotes, allowing backslash-escaped characters inside; the
    // escapes are kept as they are. "['a.desktop', 'b.desktop']" gives a.desktop and b.desktop,
    // and "@as []" gives nothing.
    static const QRegularExpression item(QStringLiteral("'((?:[^'\\\\]|\\\\.)*)'"));
    auto it = item.globalMatch(QString::fromUtf8(text));
    while (it.hasNext())
        out.append(it.next().captured(1));
    return out;
}

} // namespace

// The id names both the entry file and the item in the favourites list.
DesktopLauncher::DesktopLauncher(const QString &bundleIdentifier)
    : m_desktopId(bundleIdentifier + QStringLiteral(".desktop"))
{}

QString DesktopLauncher::entryPath() const
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/applications/") + m_desktopId;
}

QString DesktopLauncher::execValue(const QString &programPath)
{
    // Inside a quoted argument ", `, $ and \ take a backslash; the string escaping of the value
    // then doubles every backslash, and % is doubled for the field codes.
    QString quoted;
    for (const QChar c : programPath) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
            c == QLatin1Char('\\'))
            quoted.append(QLatin1Char('\\'));
        quoted.append(c);
    }
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return stringValue(QLatin1Char('"') + quoted + QLatin1Char('"'));
}

QByteArray DesktopLauncher::entryText(const QString &name, const QString &bundlePath,
                                      const QString &executableName, const QString &iconFile)
{
    const QString program = bundlePath + QStringLiteral("/Contents/MacOS/") + executableName;
    const QString icon = bundlePath + QStringLiteral("/Contents/Resources/") + iconFile;
    // An empty result is how write learns of the refusal.
    if (hasControlCharacter(program) || hasControlCharacter(icon) || hasControlCharacter(name))
        return {};
    // The types the program's reader opens, camera RAW files among them.
    QStringList types;
    for (const QString &identifier : imagecodec::readableTypes()) {
        const QString type = uti::preferredTag(identifier, QLatin1String(uti::kMIMETypeClass));
        if (!type.isEmpty())
            types.append(type);
    }
    // Several identifiers can map to one MIME type, and sorting keeps the text the same from run
    // to run.
    types.removeDuplicates();
    types.sort();
    QString text = QStringLiteral("[Desktop Entry]\nType=Application\n");
    text += QStringLiteral("Name=") + stringValue(name) + QLatin1Char('\n');
    text += QStringLiteral("GenericName=HDR Photo Editor\n");
    text += QStringLiteral("Comment=Make HDR photographs from bracketed exposures\n");
    // %F lets the launcher pass several files at once.
    text += QStringLiteral("Exec=") + execValue(program) + QStringLiteral(" %F\n");
    text += QStringLiteral("TryExec=") + stringValue(program) + QLatin1Char('\n');
    if (!iconFile.isEmpty())
        text += QStringLiteral("Icon=") + stringValue(icon) + QLatin1Char('\n');
    text += QStringLiteral("Terminal=false\nCategories=Graphics;Photography;\n");
    if (!types.isEmpty())
        text += QStringLiteral("MimeType=") + types.join(QLatin1Char(';')) + QStringLiteral(";\n");
    text += QStringLiteral("StartupWMClass=") + stringValue(executableName) + QLatin1Char('\n');
    return text.toUtf8();
}

framework::Status DesktopLauncher::write(const QString &name, const QString &bundlePath,
                                         const QString &executableName,
                                         const QString &iconFile) const
{
    const QByteArray text = entryText(name, bundlePath, executableName, iconFile);
    // Empty text can only come from a control character, since a built entry always holds at least
    // the header.
    if (text.isEmpty())
        return framework::Failure(
            QStringLiteral("The path “%1” holds a character a launcher cannot carry.")
                .arg(bundlePath));
    const QString folder = QFileInfo(entryPath()).path();
    QDir().mkpath(folder);
    if (const framework::Status written = framework::writeFileAtomically(entryPath(), text);
        !written)
        return written;
    // Menus watch the folder; the MIME cache for "Open With" is refreshed when the tool exists.
    const QString updater =
        QStandardPaths::findExecutable(QStringLiteral("update-desktop-database"));
    // The updater's result is ignored, because the entry is already written and the launcher
    // stands without it.
    if (!updater.isEmpty())
        run(updater, {QStringLiteral("-q"), folder});
    return {};
}

bool DesktopLauncher::favouritesOffered() const
{
    // m_gsettings may be a name found on PATH or the path of an executable file; either one is
    // enough.
    if (QStandardPaths::findExecutable(m_gsettings).isEmpty() &&
        !QFileInfo(m_gsettings).isExecutable())
        return false;
    const Run r = run(m_gsettings,
                      {QStringLiteral("writable"),
                       QLatin1String(kFavouritesSchema),
                       QLatin1String(kFavouritesKey)});
    // gsettings prints true or false followed by a line feed, which trimmed drops.
    return r.ok && r.out.trimmed() == "true";
}

QStringList DesktopLauncher::favourites() const
{
    const Run r = run(
        m_gsettings,
        {QStringLiteral("get"), QLatin1String(kFavouritesSchema), QLatin1String(kFavouritesKey)});
    // A failed read gives an empty list, so isPinned then answers false.
    return r.ok ? parseStringArray(r.out) : QStringList();
}

bool DesktopLauncher::isPinned() const
{
    return favourites().contains(m_desktopId);
}

bool DesktopLauncher::pin() const
{
    // Only these characters are allowed in the own id, so it cannot break the array text that set
    // takes.
    static const QRegularExpression validId(QStringLiteral("^[A-Za-z0-9._-]+\\.desktop$"));
    if (!validId.match(m_desktopId).hasMatch() || !favouritesOffered())
        return false;
    QStringList list = favourites();
    // An id already in the list gives true without writing anything.
    if (list.contains(m_desktopId))
        return true;
    list.append(m_desktopId);
    QStringList quoted;
    for (const QString &id : list) {
        QString escaped = id;
        // Backslashes are doubled before quotes take theirs, so the backslash added for a quote is
        // not doubled again: it's.desktop becomes 'it\'s.desktop'.
        escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        escaped.replace(QLatin1Char('\''), QStringLiteral("\\'"));
        quoted.append(QLatin1Char('\'') + escaped + QLatin1Char('\''));
    }
    const Run r = run(m_gsettings,
                      {QStringLiteral("set"),
                       QLatin1String(kFavouritesSchema),
                       QLatin1String(kFavouritesKey),
                       QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']')});
    // A failure is only logged, and the caller gets false.
    if (!r.ok)
        DebugLog(QStringLiteral("Could not add %1 to the desktop's favourites.").arg(m_desktopId));
    return r.ok;
}

} // namespace install
