// Facts about the running application: names, versions, folders and icons.
#include "appkit2011.h"

#include "framework/buildfacts.h"
#include "framework/folderitem.h"
#include "framework/nilcheck.h"
#include "framework/specialfolder.h"

#include "platform/cfbundle.h"
#include "platform/cfstring.h"
#include "platform/cfurl.h"

#include <QCoreApplication>
#include <QDir>
#include <QIcon>

#include <mutex>

namespace {

// The version record compiled into the program: major.minor.bug-fix and the non-release number.
struct VersionRecord
{
    // versionRecord never sets nonRelease, so it stays 0 and Build reads the bundle's version
    // string instead.
    int major = 0, minor = 0, bugFix = 0, nonRelease = 0;
    QString shortVersion;
};

VersionRecord versionRecord()
{
    VersionRecord v;
    // GLARVIN_VERSION is split at the dots, and missing parts read as 0: "3.1" gives major 3,
    // minor 1 and bug-fix 0.
    const QStringList parts = QStringLiteral(GLARVIN_VERSION).split(QLatin1Char('.'));
    v.major = parts.value(0).toInt();
    v.minor = parts.value(1).toInt();
    v.bugFix = parts.value(2).toInt();
    v.shortVersion = QStringLiteral(GLARVIN_VERSION);
    return v;
}

// The name and identifier are read on first use, also by worker threads (the alignment run's work
// folder and tool place).
std::mutex &factsMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

std::shared_ptr<FolderItem> AppKit2011::ResourcesFolder()
{
    // The bundle's folder: <bundle>/Contents/MacOS/<executable> in the running program.
    const std::shared_ptr<CFBundle> bundle = CFBundle::MainBundle();
    std::shared_ptr<FolderItem> folder = checked(checked(bundle).URL()).FolderitemValue();
    std::shared_ptr<FolderItem> contents = checked(folder).TrueChild(QStringLiteral("Contents"));
    std::shared_ptr<FolderItem> resources =
        contents ? contents->TrueChild(QStringLiteral("Resources")) : nullptr;
    // Without Contents/Resources, the event loop is asked to exit with code 0 and callers get
    // null. ResourcesPath turns that null into an empty string.
    if (!resources) {
        QCoreApplication::exit(0);
        return nullptr;
    }
    return resources;
}

QString AppKit2011::ResourcesPath()
{
    const std::shared_ptr<FolderItem> resources = ResourcesFolder();
    return resources ? resources->NativePath() : QString();
}

QString AppKit2011::DisplayName()
{
    // The lock covers both the emptiness check and the fill, so two threads asking first at the
    // same time read the bundle once and get the same string.
    std::lock_guard lock(factsMutex());
    if (iName.isEmpty())
        iName = checked(checked(CFBundle::MainBundle()).Name()).StringValue();
    return iName;
}

std::shared_ptr<CFString> AppKit2011::Identifier()
{
    std::lock_guard lock(factsMutex());
    if (!iIdentifier)
        iIdentifier = checked(CFBundle::MainBundle()).Identifier();
    return iIdentifier;
}

QString AppKit2011::ExtraAppInfo()
{
    return GetExtraAppInfo();
}

float AppKit2011::Build()
{
    const VersionRecord v = versionRecord();
    // A non-release number takes precedence. Otherwise the bundle's version text is trimmed and
    // parsed, giving 0 when it is not a number.
    if (v.nonRelease != 0)
        return float(v.nonRelease);
    const QString text = checked(checked(CFBundle::MainBundle()).Version()).StringValue();
    return float(text.trimmed().toDouble());
}

QString AppKit2011::Version()
{
    const VersionRecord v = versionRecord();
    // With the short version set, the result looks like "2.4.1 (2)", with the major number in
    // parentheses. The dotted form below is used only when that text is empty.
    if (!v.shortVersion.isEmpty())
        return QStringLiteral("%1 (%2)").arg(v.shortVersion).arg(v.major);
    return QStringLiteral("%1.%2.%3 (%4)")
        .arg(v.major)
        .arg(v.minor)
        .arg(v.bugFix)
        .arg(v.nonRelease);
}

std::shared_ptr<FolderItem> AppKit2011::DataFolder()
{
    const std::shared_ptr<FolderItem> base = SpecialFolder::ApplicationData();
    if (!base)
        return nullptr;
    // mkpath creates the whole application-data path first, so the child named after the
    // identifier can then be created as a folder inside it.
    QDir().mkpath(base->NativePath());
    const std::shared_ptr<FolderItem> folder = base->TrueChild(checked(Identifier()).StringValue());
    checked(folder).CreateAsFolder();
    return folder;
}

QIcon AppKit2011::CopyIconRef()
{
    const std::shared_ptr<CFBundle> bundle = CFBundle::MainBundle();
    CFTypeRef value = checked(bundle).GetValue(std::make_shared<CFString>("CFBundleIconFile"));
    // The icon file's name comes from the bundle's CFBundleIconFile value. An absent value, an
    // empty name, a missing Resources folder or a missing file each give a null icon.
    const QString name = value ? CFString(value, true).StringValue() : QString();
    const std::shared_ptr<FolderItem> resources = ResourcesFolder();
    if (name.isEmpty() || !resources)
        return QIcon();
    const std::shared_ptr<FolderItem> file = resources->Child(name);
    if (!file || !file->Exists())
        return QIcon();
    return QIcon(file->NativePath());
}

QImage AppKit2011::Icon(int size)
{
    const QIcon icon = CopyIconRef();
    // A null icon or a size of 0 or less gives a null image. Otherwise the pixmap is scaled to
    // exactly size by size, ignoring the aspect ratio.
    if (icon.isNull() || size <= 0)
        return QImage();
    return icon.pixmap(size, size)
        .toImage()
        .scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage AppKit2011::SystemImage(const QString &name)
{
    QString themeName = name;
    // The nine characters of ImageName are cut at their first occurrence, so CautionImageName
    // becomes Caution, which is then looked up in the icon theme at 128 pixels.
    const int at = themeName.indexOf(QLatin1String("ImageName"));
    if (at >= 0)
        themeName.remove(at, 9);
    if (!QIcon::hasThemeIcon(themeName))
        return QImage();
    return QIcon::fromTheme(themeName).pixmap(128, 128).toImage();
}
