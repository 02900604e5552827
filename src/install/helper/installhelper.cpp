// The install helper: the only code that runs with administrator rights. The elevation program
// starts it, without arguments, once per install; it answers "READY" and then serves the requests
// described in helperservice.h. Everything it relies on is fixed here, never taken from the
// process that started it: the Applications folder is the one this build was configured with, the
// user is the one the elevation program names (PKEXEC_UID), and the Trash is that user's, found
// from the user database.

#include "helperservice.h"

#include "framework/buildfacts.h"

int main(int argc, char **)
{
    if (argc != 1) {
        installhelper::reply(1,
                             "Refused: the install helper takes no arguments; its folders are "
                             "fixed\n",
                             installhelper::kRefusedStatus);
        return 2;
    }
    installhelper::Policy policy;
    policy.applications = GLARVIN_SYSTEM_APPLICATIONS_FOLDER;
    return installhelper::run(policy);
}
