#include "linkopener.h"

#include "framework/dialogs.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

namespace {

framework::ServiceSlot<LinkOpener> s_opener;

// Longer addresses (a report form carrying a whole report) are named without their query in the
// message; the whole address is in its details, to be copied.
constexpr qsizetype kLongestAddressShown = 200;

// Says which link could not be opened and why, so the user can open it by hand.
void reportUnopened(const QUrl &url, const QString &name)
{
    const bool folder = url.isLocalFile() && QFileInfo(url.toLocalFile()).isDir();
    const QString thing = folder ? QStringLiteral("folder") : QStringLiteral("page");
    const QString program = folder ? QStringLiteral("file manager") : QStringLiteral("web browser");
    const QString reason =
        QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty()
            ? QStringLiteral("No %1 is set up to open it: the program that opens links and files "
                             "(xdg-open) is not installed.")
                  .arg(program)
            : QStringLiteral("The desktop did not open it in a %1.").arg(program);
    MessageDialog dialog;
    QString address = folder ? url.toLocalFile() : url.toString(QUrl::FullyEncoded);
    if (address.size() > kLongestAddressShown) {
        dialog.details = address;
        address = url.toString(QUrl::FullyEncoded | QUrl::RemoveQuery);
    }
    dialog.icon = MessageDialog::Icon::Caution;
    dialog.message = QStringLiteral("Unable to open %1.").arg(name);
    // One multi-argument arg(): an address may hold "%2" of its own.
    dialog.explanation =
        QStringLiteral("The %1 %2 could not be opened. %3 You can open the %1 in a %4 yourself.")
            .arg(thing, address, reason, program);
    ShowMessageDialog(dialog);
}

bool openHere(const QUrl &url, const QString &name)
{
    const std::shared_ptr<LinkOpener> opener = s_opener.get();
    const bool opened = opener ? opener->open(url) : DesktopLinkOpener().open(url);
    if (!opened)
        reportUnopened(url, name);
    return opened;
}

} // namespace

bool DesktopLinkOpener::open(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

namespace framework {

std::shared_ptr<LinkOpener> setLinkOpener(std::shared_ptr<LinkOpener> opener)
{
    return s_opener.exchange(std::move(opener));
}

} // namespace framework

bool ShowURL(const QUrl &url, const QString &name)
{
    if (!url.isValid() || url.scheme().isEmpty())
        return false;
    QCoreApplication *application = QCoreApplication::instance();
    if (application && QThread::currentThread() != application->thread()) {
        // The message is a dialog, which only the main thread may show.
        QMetaObject::invokeMethod(
            application, [url, name] { openHere(url, name); }, Qt::QueuedConnection);
        return true;
    }
    return openHere(url, name);
}
