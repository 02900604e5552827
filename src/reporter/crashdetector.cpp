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

#include <QDateTime>
#include <QFileInfo>
#include <QUrl>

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

} // namespace

void StreamlinedErrorReporter::CrashDetectorInstall()
{
    // 1.
    bool unclean = false;
    if (CFTypeRef stored = CFPreferences::CopyAppValue(crashFlagKey())) {
        const std::shared_ptr<CFBoolean> flag = CFBoolean::Create(stored, false);
        unclean = flag && flag->BooleanValue();
    }

    if (!unclean) {
        // 2.
        storeCrashFlag(true);
    } else {
        // 3.
        const QString name = displayName();
        setCheckPoint(QStringLiteral("Searching for Crash Log"));
        setCheckPointLogging(true);
        setCheckPoint(name + QStringLiteral(" believes it crashed last time it was used. Searching "
                                            "for a crash log..."));

        // 4 - 6.
        if (const std::shared_ptr<FolderItem> report = newestCrashReport(name)) {
            // 7.
            setCheckPoint(
                QStringLiteral("Found log file, showing dialog and preparing to send back."));
            const bool enhancer = IsAPEinstalled();
            MessageDialog dialog;
            dialog.title = name;
            dialog.icon = MessageDialog::Icon::Question;
            if (enhancer) {
                dialog.message =
                    Replace(CrashMessageTextWithAPE(), QStringLiteral("<appName>"), name);
                dialog.explanation =
                    ReplaceAll(CrashexplainationWithAPE(), QStringLiteral("<appName>"), name);
                dialog.alternateVisible = true;
                dialog.alternateCaption = QStringLiteral("Removal Info...");
            } else {
                dialog.message = Replace(CrashMessageText(), QStringLiteral("<appName>"), name);
                dialog.explanation =
                    ReplaceAll(CrashExplaination(), QStringLiteral("<appName>"), name);
            }
            dialog.explanation += QLatin1Char(' ') + SendReportAvailable();
            dialog.actionCaption = SendReport();
            dialog.cancelCaption = CloseDialog();
            dialog.cancelVisible = true;
            dialog.defaultButton = DialogButton::Action;

            switch (ShowMessageDialog(dialog)) {
            case DialogButton::Action:
                // 8.
                Send(2, CleanReport(report).left(kCrashDigestLength));
                break;
            case DialogButton::Alternate:
                // 9.
                ShowURL(QUrl(QStringLiteral(GLARVIN_SITE_URL "/support/unsaneProblems.php")));
                break;
            case DialogButton::Cancel:
                break;
            }
        }
    }

    // 10.
    setCheckPoint(QString());
}

void StreamlinedErrorReporter::CrashDetectorRemove()
{
    storeCrashFlag(false);
}
