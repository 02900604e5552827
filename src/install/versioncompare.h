#pragma once

#include "install/installstate.h"

#include <QString>

namespace install {

// Compares the CFBundleVersion of the copy in the Applications folder with the running copy's
// build number and short version text. A build number found in the installed version ("2.0.1b3",
// the fifth dotted field of "2.0.1.0.57", or a plain "1234") decides alone when it is 1 or more;
// otherwise major, minor and patch decide, each compared as a whole number (2.0.10 is newer than
// 2.0.9). Words after the running short version's third part ("2.0.1 beta") are ignored.
// Returns kStateDowngrade, kStateUpdate or kStateSameVersion.
InstallState compareVersions(const QString &installedBundleVersion, double runningBuild,
                             const QString &runningShortVersion);

} // namespace install
