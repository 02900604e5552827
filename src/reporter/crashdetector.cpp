// The crash detector: the "crashDector" flag across runs and the crash dialog after an unclean one.
#include "streamlinederrorreporter.h"

#include "reporter/crashwriter.h"
#include "reporter/reporterstate.h"

#include "platform/cfboolean.h"
#include "platform/cfpreferences.h"
#include "platform/cfstring.h"

#include "framework/buildfacts.h"
#include "framework/dialogs.h"
#include "framework/folderitem.h"
#include "framework/linkopener.h"
#include "framework/localized.h"
#include "framework/ownfolder.h"

#include <QDateTime>
#include <QFileInfo>
#include <QUrl>

#include <unistd.h>

using namespace reporter::detail;

namespace {

std::shared_ptr<CFString> crashFlagKey()
{
    return std::make_shared<CFString>(QStringLiteral("crashDector"));
}

void storeCrashFlag(bool running)
{
    const CFBoolean value(running);
    CFPreferences::SetValue(crashFlagKey(), value.Operator_Convert());
    CFPreferences::Synchronize();
}

// The newest report whose name holds the display name (any letter case); on equal creation times
// the one listed first stays.
std::shared_ptr<FolderItem> newestCrashReport(const QString &name)
{
    const std::shared_ptr<FolderItem> folder = reporter::CrashWriter::reportsFolder();
    if (!folder || !folder->Exists())
        return nullptr;
    // What a link at the folder's place leads to is no report of ours.
    const framework::Result<int> own = ownfolder::open(folder->NativePath());
    if (!own)
        return nullptr;
    ::close(*own);
    std::shared_ptr<FolderItem> kept;
    qint64 keptTime = 0;
    const int count = folder->Count();
    for (int i = 1; i <= count; ++i) {
        const std::shared_ptr<FolderItem> item = folder->TrueItem(i);
        if (!item || !item->Name().contains(name, Qt::CaseInsensitive))
            continue;
        // Birth time where the file system records it, else the last change.
        const QFileInfo info(item->NativePath());
        QDateTime created = info.birthTime();
        if (!created.isValid())
            created = info.lastModified();
        const qint64 time = created.isValid() ? created.toMSecsSinceEpoch() : 0;
        if (!kept || time > keptTime) {
            kept = item;
            keptTime = time;
        }
    }
    return kept;
}

// True when the stored flag says the previous run did not end through the normal quit.
bool previousRunCrashed()
{
    CFTypeRef stored = CFPreferences::CopyAppValue(crashFlagKey());
    if (!stored)
        return false;
    const std::shared_ptr<CFBoolean> flag = CFBoolean::Create(stored, false);
    return flag && flag->BooleanValue();
}

// The crash dialog: Send Report (the default) and Close; with the enhancer installed, the texts
// that blame it and a Removal Info... button.
MessageDialog crashDialog(const QString &name, bool enhancer)
{
    using Reporter = StreamlinedErrorReporter;
    const QString placeholder = QStringLiteral("<appName>");
    MessageDialog dialog;
    dialog.title = name;
    dialog.icon = MessageDialog::Icon::Question;
    if (enhancer) {
        dialog.message = Replace(Reporter::CrashMessageTextWithAPE(), placeholder, name);
        dialog.explanation = ReplaceAll(Reporter::CrashexplainationWithAPE(), placeholder, name);
        dialog.alternateVisible = true;
        dialog.alternateCaption = QStringLiteral("Removal Info...");
    } else {
        dialog.message = Replace(Reporter::CrashMessageText(), placeholder, name);
        dialog.explanation = ReplaceAll(Reporter::CrashExplaination(), placeholder, name);
    }
    dialog.explanation += QLatin1Char(' ') + Reporter::SendReportAvailable();
    dialog.actionCaption = Reporter::SendReport();
    dialog.cancelCaption = Reporter::CloseDialog();
    dialog.cancelVisible = true;
    dialog.defaultButton = DialogButton::Action;
    return dialog;
}

} // namespace

void StreamlinedErrorReporter::CrashDetectorInstall()
{
    if (previousRunCrashed())
        offerNewestCrashReport();
    else
        storeCrashFlag(true);
    setCheckPoint(QString());
}

// The flag stays set from the crashed run; the normal quit clears it.
void StreamlinedErrorReporter::offerNewestCrashReport()
{
    const QString name = displayName();
    setCheckPoint(QStringLiteral("Searching for Crash Log"));
    setCheckPointLogging(true);
    setCheckPoint(name + QStringLiteral(" believes it crashed last time it was used. Searching "
                                        "for a crash log..."));
    const std::shared_ptr<FolderItem> report = newestCrashReport(name);
    if (!report)
        return;
    setCheckPoint(QStringLiteral("Found log file, showing dialog and preparing to send back."));
    switch (ShowMessageDialog(crashDialog(name, IsAPEinstalled()))) {
    case DialogButton::Action:
        Send(2, CleanReport(report).left(kCrashDigestLength));
        break;
    case DialogButton::Alternate:
        ShowURL(QUrl(QStringLiteral(GLARVIN_SITE_URL "/support/unsaneProblems.php")),
                QStringLiteral("the removal information page"));
        break;
    case DialogButton::Cancel:
        break;
    }
}

void StreamlinedErrorReporter::CrashDetectorRemove()
{
    storeCrashFlag(false);
}
