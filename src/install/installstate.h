#pragma once

// How the running copy relates to the item of the same name in the Applications folder.
namespace install {

enum InstallState : int {
    kStateNotInstalled = 0,
    kStateUpdate = 1,
    kStateDowngrade = 2,
    kStateInApplications = 3,
    kStateNoBundle = 4,
    kStateNameClash = 5,
    kStateSameVersion = 6,
    kStateStoreCopy = 7,
};

} // namespace install
