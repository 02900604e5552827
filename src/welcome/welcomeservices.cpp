/*
 * Registers with the shell lambdas that report whether the welcome window is open, return it
 * (instance() creates one when none is open), and close the upgrade window remotely.
 */
#include "welcomeservices.h"

#include "welcome/upgradewindow.h"
#include "welcome/welcomewindow.h"

#include "app/services.h"

namespace welcome {

void install()
{
    shell::Services s;
    s.welcomeWindowIsOpen = [] {
        return WelcomeWindow::isOpen();
    };
    s.WelcomeWindow = []() -> WelcomeWindowServices & {
        return WelcomeWindow::instance();
    };
    s.closePromotion = [] {
        UpgradeWindow::RemoteClose();
    };
    shell::setServices(s);
}

} // namespace welcome
