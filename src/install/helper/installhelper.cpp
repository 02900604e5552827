// The install helper: the only code that runs with administrator rights. The elevation program
// starts it, without arguments, once per install; it answers "READY" and then serves the requests
// described in helperservice.h. Everything it relies on is fixed here, never taken from the
// process that started it: the Applications folder is the one this build was configured with, the
// user is the one the elevation program names (PKEXEC_UID), and the Trash is that user's, found
// from the user database.

#include "helperservice.h"

#include "framework/buildfacts.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

int main(int argc, char **)
{
    if (argc != 1) {
        installhelper::reply(1,
                             "Refused: the install helper takes no arguments; its folders are "
                             "fixed\n",
                             125);
        return 2;
    }
    // Only a helper that runs as root on the elevation program's behalf takes the user from it.
    uid_t user = ::getuid();
    if (::geteuid() == 0 && user == 0) {
        if (const char *text = std::getenv("PKEXEC_UID")) {
            char *end = nullptr;
            errno = 0;
            const unsigned long value = std::strtoul(text, &end, 10);
            if (errno != 0 || end == text || *end != 0 || value > 0xfffffffeUL) {
                installhelper::reply(1, "Refused: the invoking user is unknown\n", 125);
                return 2;
            }
            user = uid_t(value);
        }
    }
    const struct passwd *account = ::getpwuid(user);
    if (!account || !account->pw_dir || account->pw_dir[0] != '/') {
        installhelper::reply(1, "Refused: the invoking user has no home folder\n", 125);
        return 2;
    }
    installhelper::Policy policy;
    policy.applications = GLARVIN_SYSTEM_APPLICATIONS_FOLDER;
    policy.trash = std::string(account->pw_dir) + "/.local/share/Trash/files";
    policy.user = user;
    policy.group = account->pw_gid;
    const std::string problem = installhelper::checkPolicy(policy);
    if (!problem.empty()) {
        installhelper::reply(1, "Refused: " + problem + "\n", 125);
        return 2;
    }
    static const char ready[] = "READY\n";
    if (::write(1, ready, sizeof ready - 1) != ssize_t(sizeof ready - 1))
        return 2;
    installhelper::serve(policy, 0, 1);
    return 0;
}
