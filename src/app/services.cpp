/*
 * Keeps one Services record for the whole process, made on first use, and merges replacements into
 * it. A member that is empty in the replacement leaves the installed provider as it is, so an
 * empty function cannot remove a provider once installed.
 */
#include "services.h"

namespace shell {

Services &services()
{
    static Services s_services;
    return s_services;
}

void setServices(const Services &replacement)
{
    Services &s = services();
    if (replacement.mainWindowIsOpen)
        s.mainWindowIsOpen = replacement.mainWindowIsOpen;
    if (replacement.MainWindow)
        s.MainWindow = replacement.MainWindow;
    if (replacement.welcomeWindowIsOpen)
        s.welcomeWindowIsOpen = replacement.welcomeWindowIsOpen;
    if (replacement.WelcomeWindow)
        s.WelcomeWindow = replacement.WelcomeWindow;
    if (replacement.StreamlinedErrorReporter)
        s.StreamlinedErrorReporter = replacement.StreamlinedErrorReporter;
    if (replacement.newPerchmover)
        s.newPerchmover = replacement.newPerchmover;
    if (replacement.closePromotion)
        s.closePromotion = replacement.closePromotion;
}

} // namespace shell
