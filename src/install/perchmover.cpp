/*
 * Offers to copy the running bundle into the Applications folder through a fixed-layout modal
 * dialog. The constructor decides whether the running executable really sits in a bundle of this
 * program and records its folder, identifier and versions. Check then compares it with the item of
 * the same name in the Applications folder; it stays silent when nothing can be offered or when
 * this identifier and version were declined before, and otherwise sets the texts, fits the layout
 * and runs the dialog. InAppsFolder must run before setOfferTexts, since it sets installedVersion.
 * The action button's caption, chosen from the state, is what showProgress and ActionButton_Action
 * later branch on.
 */
#include "perchmover.h"

#include "install/bundlefiles.h"
#include "install/desktoplauncher.h"
#include "install/versioncompare.h"

#include "platform/cfboolean.h"
#include "platform/cfbundle.h"
#include "platform/cfpreferences.h"
#include "platform/cfstring.h"
#include "platform/folderitemextensions.h"

#include "framework/buildfacts.h"
#include "framework/dialogs.h"
#include "framework/folderitem.h"
#include "framework/linkopener.h"
#include "framework/localized.h"
#include "framework/nestedloop.h"
#include "framework/systemlog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace install {

namespace {

// Serves both as the action button's caption for a store copy and as the value that showProgress
// and ActionButton_Action compare that caption with.
const char kOpenAppStore[] = "Open App Store";

QString replaced(const QString &text, const QString &placeholder, const QString &value)
{
    return ReplaceAll(text, placeholder, value);
}

// strtod reads only the leading number, so "345b2" gives 345, and text with no leading number
// gives 0.
double leadingNumber(const QString &text)
{
    const QByteArray bytes = text.trimmed().toLatin1();
    return std::strtod(bytes.constData(), nullptr);
}

// The executable's path as this process was started, links and all, when its first argument
// names it; "" otherwise.
QString startedPath()
{
    // A first argument without a slash was looked up on the search path and can't be placed; one
    // that isn't the same file /proc/self/exe names is ignored.
    const QString first = QCoreApplication::arguments().value(0);
    if (!first.contains(QLatin1Char('/')))
        return QString();
    const QString path = QFileInfo(first).absoluteFilePath();
    return sameFile(path, QStringLiteral("/proc/self/exe")) ? path : QString();
}

} // namespace

void AppIconCanvas::paintEvent(QPaintEvent *)
{
    if (icon.isNull())
        return;
    QPainter painter(this);
    icon.paint(&painter, rect());
}

void AppIconCanvas::mousePressEvent(QMouseEvent *event)
{
    // Accepted so the press doesn't reach the dialog; pressed may be unset.
    event->accept();
    if (pressed)
        pressed();
}

Perchmover::Perchmover(const QString &runningExecutable, QWidget *parent)
    : QDialog(parent)
{
    // startedAs keeps any links so that a link to the bundle can be found below; executable has
    // them resolved, falling back to the /proc/self/exe target when no start path is known.
    const QString startedAs = runningExecutable.isEmpty() ? startedPath() : runningExecutable;
    const QString executable = startedAs.isEmpty()
                                   ? QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))
                                   : QFileInfo(startedAs).canonicalFilePath();
    const std::shared_ptr<CFBundle> main = CFBundle::MainBundle();
    if (main && main->Handle()) {
        m_identifier = CFString::ConvertToString(
            main->Identifier() ? main->Identifier()->Handle() : nullptr, true);
        m_shortVersion = main->shortVersionString();
        m_bundleVersion = main->Version() ? main->Version()->StringValue() : QString();
        // m_build is the numeric head of the bundle version, e.g. 345 for "345", and 0 when the
        // version has none.
        m_build = leadingNumber(m_bundleVersion);
    }

    // The running copy counts as a bundle only when it really is this program's bundle: a folder
    // named *.app whose Info.plist has our identifier and names this very executable.
    const QString bundle =
        QDir::cleanPath(QFileInfo(executable).absolutePath() + QStringLiteral("/../.."));
    // The bundle is two levels above the executable: /opt/Foo.app/Contents/MacOS/foo gives
    // /opt/Foo.app.
    if (bundle.endsWith(QStringLiteral(".app")) &&
        QFileInfo(bundle + QStringLiteral("/Contents/Info.plist")).isFile()) {
        const auto info = bundleAt(bundle);
        const QString name = infoString(info, "CFBundleExecutable");
        const QString id =
            info && info->Identifier() ? info->Identifier()->StringValue() : QString();
        // All of these must hold before thisApp is set: a readable Info.plist whose identifier
        // equals the main bundle's, and a CFBundleExecutable that passes plainName and is the same
        // file as the running executable.
        if (info && !m_identifier.isEmpty() && id == m_identifier && plainName(name) &&
            sameFile(bundle + QStringLiteral("/Contents/MacOS/") + name, executable)) {
            thisApp = bundle;
            m_executable = name;
            // Started through a link to the bundle (a link on the desktop, say): the link goes
            // with the copy it names, so none is left dangling.
            const QString linked =
                QDir::cleanPath(QFileInfo(startedAs).absolutePath() + QStringLiteral("/../.."));
            // E.g. started as ~/Desktop/Foo.app/Contents/MacOS/foo where ~/Desktop/Foo.app links
            // to the bundle; a path equal to the bundle, or one that is not a link, leaves
            // m_startedThroughLink unset.
            if (!startedAs.isEmpty() && linked != bundle && QFileInfo(linked).isSymLink() &&
                QFileInfo(linked).canonicalFilePath() == bundle)
                m_startedThroughLink = linked;
            m_helper = bundle + QStringLiteral("/Contents/MacOS/") +
                       QStringLiteral(GLARVIN_INSTALL_HELPER_NAME);
            const QString iconFile = infoString(info, "CFBundleIconFile");
            // The icon file is used only when its name passes plainName.
            if (plainName(iconFile))
                IconRef = QIcon(bundle + QStringLiteral("/Contents/Resources/") + iconFile);
        }
    }
    // Built last, because CreateControls hands IconRef to the icon canvas.
    CreateControls();
}

Perchmover::~Perchmover() = default;

// One block per control in the dialog's fixed layout, in the order they are stacked.
void Perchmover::CreateControls()
{
    // Without a close-button hint the title bar shows no close button; Escape still reaches
    // reject.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowTitle(QString());
    setFixedSize(500, 400);
    setModal(true);

    QFont system = QApplication::font();
    QFont bold = system;
    bold.setBold(true);
    QFont small = system;
    // pointSizeF is -1 when the font is sized in pixels, so 9 points is used then.
    small.setPointSizeF(system.pointSizeF() > 0 ? system.pointSizeF() - 2 : 9);

    // A busy bar (range 0 to 0) placed at x 566, past the 500-pixel width, so it stays out of
    // sight until showProgress moves it under the message.
    m_pbar1 = new QProgressBar(this);
    m_pbar1->setGeometry(566, 90, 100, 20);
    m_pbar1->setRange(0, 0);
    m_pbar1->setTextVisible(false);

    m_appIcon = new AppIconCanvas(this);
    m_appIcon->setGeometry(20, 14, 64, 64);
    m_appIcon->icon = IconRef;
    m_appIcon->pressed = [this] {
        AppIcon_MouseDown();
    };

    // Plain text, so an application name is never read as markup; the heights set here are
    // replaced by fitLayout's measurements.
    auto label = [this](const QFont &font, const QRect &geometry, const QString &text) {
        auto *l = new QLabel(text, this);
        l->setFont(font);
        l->setGeometry(geometry);
        l->setWordWrap(true);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        l->setTextFormat(Qt::PlainText);
        return l;
    };
    m_message = label(bold, {96, 14, 384, 33}, QStringLiteral("Would you like to install it?"));
    m_explanation = label(small, {96, 58, 384, 20}, QStringLiteral("Untitled"));

    m_addToDock = new QCheckBox(QStringLiteral("Untitled"), this);
    m_addToDock->setFont(system);
    m_addToDock->setGeometry(96, 90, 384, 20);

    auto button = [this, &system](const QString &caption, const QRect &geometry) {
        auto *b = new QPushButton(caption, this);
        b->setFont(system);
        b->setGeometry(geometry);
        // With autoDefault off, only m_action is the default, so Return presses it whichever
        // button has focus.
        b->setAutoDefault(false);
        return b;
    };
    m_alternate = button(kCaptionNotThisVersion(), {96, 122, 80, 20});
    m_cancel = button(kCaptionNotNow(), {273, 122, 80, 20});
    m_action = button(QStringLiteral("Untitled"), {400, 122, 80, 20});
    m_action->setDefault(true);
    connect(m_alternate, &QPushButton::clicked, this, [this] { AlternateActionButton_Action(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { CancelButton_Action(); });
    connect(m_action, &QPushButton::clicked, this, [this] { ActionButton_Action(); });

    // Shown only after a press on the icon.
    m_info = new QLabel(QStringLiteral("Untitled"), this);
    m_info->setFont(small);
    m_info->setGeometry(0, 380, 500, 20);
    m_info->setAlignment(Qt::AlignCenter);
    m_info->setStyleSheet(QStringLiteral("color: rgb(183, 185, 185);"));
    m_info->hide();

    setTabOrder(m_cancel, m_action);
    setTabOrder(m_action, m_addToDock);
    setTabOrder(m_addToDock, m_alternate);
}

// Uses the ApplicationsFolder preference, or ~/Applications when it is empty; cleanPath drops a
// trailing slash and dot segments, so "/opt/apps/" becomes "/opt/apps".
QString Perchmover::ApplicationsFolder()
{
    const QString configured =
        CFPreferences::StringValue(QStringLiteral("ApplicationsFolder"), QString());
    const QString folder =
        configured.isEmpty() ? QDir::homePath() + QStringLiteral("/Applications") : configured;
    return QDir::cleanPath(folder);
}

QString Perchmover::AppInAppsFolder() const
{
    // E.g. a thisApp of ~/Downloads/Foo.app gives <Applications>/Foo.app; the result is "" when no
    // bundle was found.
    if (!thisApp)
        return QString();
    return ApplicationsFolder() + QLatin1Char('/') + QFileInfo(*thisApp).fileName();
}

// Answers "YES" when Contents/_MASReceipt/receipt exists, "NO" when there is no _MASReceipt, and
// otherwise a "Not a valid application (…)" reason, which InAppsFolder only logs. The extension
// test compares the last four characters while ignoring case, so Foo.APP passes.
QString Perchmover::isMASVersion(const QString &item)
{
    auto invalid = [](const char *reason) {
        return QStringLiteral("Not a valid application (%1)").arg(QLatin1String(reason));
    };
    const QFileInfo info(item);
    if (!info.isDir())
        return invalid("not a folder");
    if (!info.fileName().right(4).startsWith(QStringLiteral(".app"), Qt::CaseInsensitive))
        return invalid("incorrect file extension");
    const QFileInfo contents(item + QStringLiteral("/Contents"));
    if (!contents.exists())
        return invalid("no Contents folder");
    if (!contents.isDir())
        return invalid("Contents folder is actually a file");
    const QFileInfo receiptFolder(contents.filePath() + QStringLiteral("/_MASReceipt"));
    if (!receiptFolder.exists())
        return QStringLiteral("NO");
    if (!receiptFolder.isDir())
        return invalid("Receipt is actually a file");
    if (QFileInfo::exists(receiptFolder.filePath() + QStringLiteral("/receipt")))
        return QStringLiteral("YES");
    return invalid("Receipt file doesn't exist");
}

int Perchmover::InAppsFolder()
{
    if (!thisApp)
        return kStateNoBundle;
    const QString running = *thisApp;
    const QString apps = ApplicationsFolder();
    // A case-insensitive prefix test: with ~/Applications configured, a running copy at
    // ~/applications/Foo.app counts as installed.
    if (running.left(apps.size()).compare(apps, Qt::CaseInsensitive) == 0)
        return kStateInApplications;
    // Copies that a package manager or a sandbox placed, and development copies in a build tree,
    // stay where they are.
    if (running.startsWith(QStringLiteral("/usr/")) || qEnvironmentVariableIsSet("FLATPAK_ID") ||
        qEnvironmentVariableIsSet("SNAP") || qEnvironmentVariableIsSet("APPIMAGE") ||
        QFileInfo::exists(QFileInfo(running).path() + QStringLiteral("/CMakeCache.txt")))
        return kStateInApplications;

    QString item = AppInAppsFolder();
    // Checked without following links, so a dangling link is still found and, below, reported as a
    // clash.
    if (!existsNoFollow(item))
        return kStateNotInstalled;
    const QFileInfo info(item);
    if (info.isSymLink()) {
        // A link to the running copy means it is installed already.
        if (sameFile(item, running))
            return kStateInApplications;
        // A link that leads nowhere, or to a non-folder, can't be replaced as a bundle; a link to
        // a folder is judged by what it leads to.
        if (!info.exists() || !info.isDir())
            return kStateNameClash;
        item = info.canonicalFilePath();
    }
    if (!QFileInfo(item).isDir())
        return kStateNameClash;
    if (sameFile(item, running))
        return kStateInApplications;

    const QString receipt = isMASVersion(item);
    if (receipt == QStringLiteral("YES"))
        return kStateStoreCopy;
    // Only the YES and NO answers decide; a reason is logged, and the item is then treated like
    // any other.
    if (receipt != QStringLiteral("NO"))
        DebugLog(QStringLiteral("Error ") + receipt +
                 QStringLiteral(" occured while getting the MAS status from ") +
                 FolderItemExtensions::RelativePath(FolderItem::Create(item)));

    const auto bundle = bundleAt(item);
    // An unreadable bundle leads to an install offer, as if no copy were there.
    if (!bundle) {
        DebugLog(QStringLiteral("Perchmover: Unable to read the bundle information!"));
        return kStateNotInstalled;
    }
    const auto identifier = bundle->Identifier();
    // A bundle without an identifier passes on to the version test.
    if (identifier && identifier->StringValue() != m_identifier) {
        DebugLog(QStringLiteral("Perchmover: encountered an application in place with the same "
                                "name, but different identifier."));
        return kStateNameClash;
    }
    const auto version = bundle->Version();
    if (!version)
        return kStateNotInstalled;
    // Recorded before comparing, for setOfferTexts to show as the installed version.
    installedVersion = bundle->shortVersionString();
    return compareVersions(version->StringValue(), m_build, m_shortVersion);
}

// Each character's code keeps only its low byte, written as two hex digits: identifier "ab" and
// version "1" give "616231". AlternateActionButton_Action stores under this key and Check looks
// for it, so both must build it the same way.
QString Perchmover::CreateVersionKey() const
{
    const QString joined = m_identifier + m_shortVersion;
    QString key;
    for (const char32_t code : joined.toUcs4())
        key += QStringLiteral("%1").arg(uint(code) & 0xff, 2, 16, QLatin1Char('0'));
    return key.toLower();
}

// Counts as in the dock only when the launcher entry can be read and contains the installed copy's
// path, ignoring case; where favourites are offered, the entry must also be pinned.
bool Perchmover::isInDock() const
{
    if (!thisApp)
        return false;
    DesktopLauncher desktop(m_identifier);
    desktop.setSettingsProgram(m_gsettings);
    QFile entry(desktop.entryPath());
    if (!entry.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = entry.readAll();
    if (!text.toLower().contains(QFile::encodeName(AppInAppsFolder()).toLower()))
        return false;
    return !desktop.favouritesOffered() || desktop.isPinned();
}

bool Perchmover::needsAdministrator() const
{
    const QString apps = ApplicationsFolder();
    QString existing = apps;
    // Climbs to the nearest existing ancestor, e.g. a missing /opt/apps/new gives /opt/apps, since
    // that is where the folder would be created.
    while (!QFileInfo::exists(existing) && existing != QStringLiteral("/"))
        existing = QFileInfo(existing).path();
    if (::access(QFile::encodeName(existing).constData(), W_OK) != 0)
        return true;
    const QString copy = AppInAppsFolder();
    // When there is no existing copy, or only a link there, nothing more than write access to the
    // folder is needed.
    if (!existsNoFollow(copy))
        return false;
    const QFileInfo info(copy);
    if (info.isSymLink())
        return false;
    // Moving it to the Trash needs the copy itself to be ours and writable.
    return info.ownerId() != ::getuid() || ::access(QFile::encodeName(copy).constData(), W_OK) != 0;
}

QString Perchmover::versionText() const
{
    // E.g. "2.1 (345)"; m_build is cut to a whole number.
    return m_shortVersion + QStringLiteral(" (") + QString::number(qint64(m_build)) +
           QLatin1Char(')');
}

QString Perchmover::bundleDisplayName(const QString &bundle) const
{
    QString name = QFileInfo(bundle).fileName();
    // Case-sensitive, so Foo.APP keeps its suffix.
    if (name.endsWith(QStringLiteral(".app")))
        name.chop(4);
    return name;
}

void Perchmover::debug(const QString &line) const
{
    if (Logging)
        DebugLog(line);
}

// Returns false without showing anything when there is no main bundle or no verified running
// bundle, when the copy is already installed or has no bundle, or when this version was declined
// before; otherwise it returns the dialog's result.
bool Perchmover::Check()
{
    const std::shared_ptr<CFBundle> main = CFBundle::MainBundle();
    if (!main || !main->Handle())
        return false;
    AppName = main->Name() ? main->Name()->StringValue() : QString();
    const QString version = versionText();
    if (!thisApp)
        return false;
    const int state = InAppsFolder();
    if (state == kStateInApplications || state == kStateNoBundle)
        return false;
    const auto key = std::make_shared<CFString>(CreateVersionKey());
    if (CFTypeRef stored = CFPreferences::CopyAppValue(key)) {
        // The copied value only serves as a presence test, so it is released at once.
        CFRelease(stored);
        return false;
    }

    m_addToDock->setText(
        ReplaceAll(kCaptionAddToDock(), QStringLiteral("<ApplicationName>"), AppName));
    m_addToDock->setChecked(isInDock());

    // Texts come first, because fitLayout sizes every control from them.
    setOfferTexts(state, version);
    fitLayout();
    // Kept alive around exec().
    const framework::NestedLoop loop;
    exec();
    return rValue;
}

void Perchmover::setOfferTexts(int state, const QString &version)
{
    const QString nameKey = QStringLiteral("<applicationName>");
    switch (state) {
    case kStateUpdate:
        m_message->setText(replaced(kUpdateMessage(), nameKey, AppName));
        m_explanation->setText(replaced(replaced(replaced(kUpdateExplaination(), nameKey, AppName),
                                                 QStringLiteral("<newVersion>"),
                                                 version),
                                        QStringLiteral("<oldVersion>"),
                                        installedVersion));
        m_action->setText(kCaptionUpdate());
        break;
    // The installed copy is the newer here, so it fills <newVersion> and the running version fills
    // <oldVersion>.
    case kStateDowngrade:
        m_message->setText(replaced(kDowngradeMessage(), nameKey, AppName));
        m_explanation->setText(
            replaced(replaced(replaced(kDowngradeExplaination(), nameKey, AppName),
                              QStringLiteral("<newVersion>"),
                              installedVersion),
                     QStringLiteral("<oldVersion>"),
                     version));
        m_action->setText(kCaptionUseNewer());
        break;
    case kStateSameVersion:
        m_message->setText(replaced(kReplaceMessage(), nameKey, AppName));
        m_explanation->setText(replaced(kReplaceExplaination(), nameKey, AppName));
        m_action->setText(kReplace());
        break;
    case kStateStoreCopy:
        // The store texts use the <appName> placeholder.
        m_message->setText(replaced(kMASUpdateMessage(), QStringLiteral("<appName>"), AppName));
        m_explanation->setText(
            replaced(kMASUpdateExplaination(), QStringLiteral("<appName>"), AppName));
        m_action->setText(QLatin1String(kOpenAppStore));
        break;
    // Both the not-installed and name-clash states reach this branch.
    default:
        m_message->setText(replaced(kInstallMessage(), nameKey, AppName));
        m_explanation->setText(replaced(kInstallExplaination(), nameKey, AppName));
        m_action->setText(kCaptionInstall());
        break;
    }
}

// Stacks the controls from the top: the message at its measured height, the explanation 14 pixels
// below, the check box 25 below that, and the buttons 14 below. Measuring in a 100000-pixel-tall
// box lets only the width cause wrapping, and each height is at least one line.
void Perchmover::fitLayout()
{
    auto measured = [](const QLabel *label, int width) {
        const QFontMetrics metrics(label->font());
        const QRect box = metrics.boundingRect(
            QRect(0, 0, width, 100000), Qt::TextWordWrap | Qt::AlignLeft, label->text());
        return std::max(metrics.height(), box.height());
    };
    m_message->resize(m_message->width(), measured(m_message, m_message->width()));
    m_explanation->move(m_explanation->x(), m_message->y() + m_message->height() + 14);
    m_explanation->resize(m_explanation->width(), measured(m_explanation, m_explanation->width()));
    m_addToDock->move(m_addToDock->x(), m_explanation->y() + m_explanation->height() + 25);
    {
        const QFontMetrics metrics(m_addToDock->font());
        // 24 pixels of width are left for the check box's indicator.
        const QRect box = metrics.boundingRect(
            QRect(0, 0, m_addToDock->width() - 24, 100000), Qt::TextWordWrap, m_addToDock->text());
        m_addToDock->resize(m_addToDock->width(), std::max(metrics.height(), box.height()));
    }
    const int buttonsTop = m_addToDock->y() + m_addToDock->height() + 14;
    const QFontMetrics buttonMetrics(m_alternate->font());
    // Each button is its caption's width plus 30; m_alternate keeps x 96, while m_action sits 20
    // from the right edge and m_cancel 14 to its left.
    for (QPushButton *b : {m_alternate, m_cancel, m_action})
        b->setGeometry(
            b->x(), buttonsTop, buttonMetrics.horizontalAdvance(b->text()) + 30, b->height());
    m_action->move(width() - (m_action->width() + 20), buttonsTop);
    m_cancel->move(m_action->x() - (m_cancel->width() + 14), buttonsTop);
    m_info->setText(
        QStringLiteral("%1 self-install, Quorvenix 2026, www.quorvenix.com, version 1.0")
            .arg(AppName));
    // The dialog ends 20 pixels below the buttons, with the info line in its last 20 pixels.
    setFixedSize(width(), m_cancel->y() + m_cancel->height() + 20);
    m_info->move(0, height() - 20);
}

void Perchmover::AppIcon_MouseDown()
{
    m_info->show();
}

void Perchmover::AlternateActionButton_Action()
{
    // Marks this identifier and version as declined and writes that out at once, so later Checks
    // stay silent until the version changes.
    const auto key = std::make_shared<CFString>(CreateVersionKey());
    const CFBoolean value(true);
    CFPreferences::SetValue(key, value.Operator_Convert());
    CFPreferences::Synchronize();
    done(QDialog::Rejected);
}

void Perchmover::CancelButton_Action()
{
    done(QDialog::Rejected);
}

void Perchmover::reject()
{
    // Escape and a window-manager close both mean "Not Now".
    CancelButton_Action();
}

void Perchmover::keyPressEvent(QKeyEvent *event)
{
    // Ctrl plus the first letter of the alternate caption, with & removed, clicks that button: a
    // caption starting with N answers Ctrl+N.
    if (event->modifiers().testFlag(Qt::ControlModifier)) {
        QString caption = m_alternate->text();
        caption.remove(QLatin1Char('&'));
        if (!caption.isEmpty() && !event->text().isEmpty() &&
            event->text().compare(caption.left(1), Qt::CaseInsensitive) == 0) {
            m_alternate->click();
            return;
        }
        // Ctrl+D arrives as the key with a control character as its text.
        if (!caption.isEmpty() && event->key() == caption.at(0).toUpper().unicode()) {
            m_alternate->click();
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

void Perchmover::showProgress()
{
    // Hides every choice so that no button can be pressed again while the work below runs.
    for (QWidget *w : {static_cast<QWidget *>(m_action),
                       static_cast<QWidget *>(m_cancel),
                       static_cast<QWidget *>(m_alternate),
                       static_cast<QWidget *>(m_explanation),
                       static_cast<QWidget *>(m_addToDock)})
        w->hide();
    debug(QStringLiteral("Perchmover: Started"));
    const QString caption = m_action->text();
    QString text;
    // The action caption stands for the state chosen in setOfferTexts.
    if (caption == kCaptionUpdate())
        text = kUpgradingMessage();
    else if (caption == kCaptionUseNewer())
        text = kLaunching();
    else if (caption == QLatin1String(kOpenAppStore))
        text = QStringLiteral("Opening the Mac App Store Application...");
    else
        text = kInstallingMessage();
    m_message->setText(Replace(text, QStringLiteral("<appName>"), AppName));
    m_message->resize(m_message->width(), 22);
    m_pbar1->setGeometry(
        m_message->x(), m_message->y() + 29, m_message->width(), m_pbar1->height());
    setFixedSize(width(), m_pbar1->y() + m_pbar1->height() + 40);
    m_info->move(0, height() - 20);
    // Drawn and processed now, so the progress view shows before ActionButton_Action goes on.
    repaint();
    QCoreApplication::processEvents();
}

void Perchmover::ActionButton_Action()
{
    showProgress();
    const QString caption = m_action->text();
    if (caption == QLatin1String(kOpenAppStore)) {
        // The program's page in the software centre, through the program's link opener. The
        // window stays, drawing its progress, until xdg-open has ended, so that a failure is said
        // with xdg-open's words before the program quits; an xdg-open that stays longer (as one
        // does while the software centre it started runs) is left running, never killed.
        constexpr int kStorePageWait = 5000; // ms
        QEventLoop wait;
        // settled covers a callback that runs before ShowURL returns, in which case no wait
        // starts; the QPointer keeps a later callback from quitting a loop that is gone.
        const QPointer<QEventLoop> waiting(&wait);
        const auto settled = std::make_shared<bool>(false);
        ShowURL(QUrl(QStringLiteral("appstream:") + m_identifier),
                QStringLiteral("the App Store"),
                [waiting, settled] {
                    *settled = true;
                    if (waiting)
                        waiting->quit();
                });
        if (!*settled) {
            // With wait as its context, the timer is dropped once wait is destroyed, so it can't
            // fire into a later loop.
            QTimer::singleShot(kStorePageWait, &wait, &QEventLoop::quit);
            const framework::NestedLoop marked;
            wait.exec();
        }
        rValue = true;
    } else if (caption == kCaptionUseNewer()) {
        rValue = launchInstalledCopy();
    } else if (needsAdministrator()) {
        installWithAdministratorRights();
    } else {
        installAsUser();
    }
    // A dialog already hidden with a nonzero result keeps that result; otherwise done closes it
    // with rValue.
    if (isVisible() || result() == 0)
        done(rValue ? QDialog::Accepted : QDialog::Rejected);
}

} // namespace install
