#pragma once

#include "framework/result.h"

#include <QDateTime>
#include <QString>

#include <functional>

// What the reporter's parts share: its class-level values and the facts of the running
// application they all quote.
namespace reporter::detail {

struct ReporterState
{
    QString checkPoint;
    bool checkPointLogging = false;
    QString applicationFixedName;
    double appRunTime = 0; // tick counter when init ran
    double lastTicks = 0;  // microsecond counter at the end of the last statLog
};

ReporterState &state();

// The one line ending of every text the reporter writes or sends.
inline const QString kEol = QStringLiteral("\n");

// The application's display name, short version, build number and extra information.
QString displayName();
QString shortVersion();
double build();
QString extraAppInfo();
// The build number as decimal text ("100", "100.5").
QString buildText();

// The tick counter: sixtieths of a second since the computer started.
double ticks();
// The local date and time now, or the moment tests set.
QDateTime now();
void setNowForTesting(std::function<QDateTime()> clock);

// Appends text to a file of the Desktop folder; fails when the folder is missing or the file
// cannot be opened or written. The folder is never created.
framework::Status appendToDesktopFile(const QString &fileName, const QString &text);

} // namespace reporter::detail
