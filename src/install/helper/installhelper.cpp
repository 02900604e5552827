// The install helper: the only code that runs with administrator rights. The elevation program
// starts it once per install as
//
//     glarvin-install-helper <applications folder> <trash files folder> <running bundle>
//
// It answers "READY" and then runs requests read from its input, one after the other. A request
// is the tool's absolute path and its arguments, each ended by a NUL byte, the request ended by an
// empty field. Only the tools below run, each with its fixed options and with paths that lie
// exactly one level inside the folders given at start (or are the running bundle itself). The
// reply is the tool's output in frames "D <length>\n<bytes>" and then "E <status>\n"; a refused
// request answers its reason and status 125. The tool runs without a shell and with an empty
// environment.

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const int kRefused = 125;

struct Roots
{
    std::string applications;
    std::string trash;
    std::string source;
};

bool writeAll(int fd, const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

void reply(const std::string &output, int status)
{
    if (!output.empty())
        writeAll(1, "D " + std::to_string(output.size()) + "\n" + output);
    writeAll(1, "E " + std::to_string(status) + "\n");
}

std::string canonical(const std::string &path)
{
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// Absolute, without empty, "." or ".." components, without a trailing "/", without control
// characters.
bool plainAbsolute(const std::string &path)
{
    if (path.size() < 2 || path[0] != '/' || path.back() == '/')
        return false;
    for (const char c : path) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return false;
    }
    size_t start = 1;
    while (start <= path.size()) {
        const size_t end = path.find('/', start);
        const std::string part =
            path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return true;
}

// path is root/<name> with one plain name, and the folder holding it really is root.
bool childOf(const std::string &path, const std::string &root)
{
    if (!plainAbsolute(path) || path.size() <= root.size() + 1 ||
        path.compare(0, root.size(), root) != 0 || path[root.size()] != '/')
        return false;
    if (path.find('/', root.size() + 1) != std::string::npos)
        return false;
    return canonical(path.substr(0, root.size())) == root;
}

bool exists(const std::string &path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

std::string baseName(const std::string &path)
{
    return path.substr(path.rfind('/') + 1);
}

bool endsWith(const std::string &text, const std::string &tail)
{
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The user who asked for the elevation.
std::string invokingOwner()
{
    uid_t uid = ::getuid();
    if (const char *text = std::getenv("PKEXEC_UID"))
        uid = uid_t(std::strtoul(text, nullptr, 10));
    const struct passwd *pw = ::getpwuid(uid);
    const gid_t gid = pw ? pw->pw_gid : ::getgid();
    return std::to_string(uid) + ":" + std::to_string(gid);
}

bool same(const std::vector<std::string> &args, std::initializer_list<const char *> fixed)
{
    if (args.size() < fixed.size())
        return false;
    size_t i = 0;
    for (const char *option : fixed) {
        if (args[i++] != option)
            return false;
    }
    return true;
}

// "" when the request may run, else the reason it may not.
std::string check(const Roots &roots, const std::string &tool, const std::vector<std::string> &a)
{
    if (tool == "/bin/chmod") {
        if (a.size() != 4 || !same(a, {"-R", "u+rwX", "--"}))
            return "chmod takes only -R u+rwX -- <path>";
        if (!childOf(a[3], roots.applications) || !endsWith(a[3], ".app"))
            return "chmod: the path is no application in the Applications folder";
        return "";
    }
    if (tool == "/bin/mv") {
        if (a.size() != 4 || !same(a, {"-f", "--"}))
            return "mv takes only -f -- <path> <trash path>";
        if (!childOf(a[2], roots.applications) || !endsWith(a[2], ".app"))
            return "mv: the path is no application in the Applications folder";
        if (!childOf(a[3], roots.trash) || exists(a[3]))
            return "mv: the target is no free name in the Trash";
        return "";
    }
    if (tool == "/bin/chown") {
        if (a.size() != 5 || !same(a, {"-R", "-h"}) || a[3] != "--")
            return "chown takes only -R -h <user>:<group> -- <trash path>";
        if (a[2] != invokingOwner())
            return "chown: only the invoking user may receive the files";
        if (!childOf(a[4], roots.trash))
            return "chown: the path is not in the Trash";
        return "";
    }
    if (tool == "/bin/cp") {
        if (a.size() != 6 || !same(a, {"-R", "-P", "--preserve=mode,timestamps", "--"}))
            return "cp takes only -R -P --preserve=mode,timestamps -- <bundle> <target>";
        if (a[4] != roots.source)
            return "cp: the source is not the running bundle";
        if (!childOf(a[5], roots.applications) || baseName(a[5]) != baseName(roots.source) ||
            exists(a[5]))
            return "cp: the target is no free place in the Applications folder";
        return "";
    }
    if (tool == "/bin/rm") {
        if (a.size() != 5 || !same(a, {"-r", "--one-file-system", "--preserve-root", "--"}))
            return "rm takes only -r --one-file-system --preserve-root -- <bundle>";
        if (a[4] != roots.source)
            return "rm: the path is not the running bundle";
        return "";
    }
    return "the tool is not allowed: " + tool;
}

int runTool(const std::string &tool, const std::vector<std::string> &args, std::string &output)
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        output = std::strerror(errno);
        return 126;
    }
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(tool.c_str()));
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    char *envp[] = {nullptr};

    const pid_t pid = ::fork();
    if (pid < 0) {
        output = std::strerror(errno);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return 126;
    }
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, 0);
        ::dup2(pipeFds[1], 1);
        ::dup2(pipeFds[1], 2);
        ::execve(tool.c_str(), argv.data(), envp);
        _exit(127);
    }
    ::close(pipeFds[1]);
    char block[4096];
    for (;;) {
        const ssize_t n = ::read(pipeFds[0], block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        output.append(block, size_t(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Reads one request; false at the end of the input.
bool readRequest(std::vector<std::string> &fields)
{
    fields.clear();
    std::string current;
    for (;;) {
        const int c = std::getchar();
        if (c == EOF)
            return false;
        if (c != 0) {
            current.push_back(char(c));
            continue;
        }
        if (current.empty())
            return !fields.empty();
        fields.push_back(current);
        current.clear();
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        reply("usage: glarvin-install-helper <applications> <trash files> <bundle>\n", kRefused);
        return 2;
    }
    Roots roots{argv[1], argv[2], argv[3]};
    const bool rootsOk =
        plainAbsolute(roots.applications) && canonical(roots.applications) == roots.applications &&
        plainAbsolute(roots.trash) && canonical(roots.trash) == roots.trash &&
        endsWith(roots.trash, "/Trash/files") && plainAbsolute(roots.source) &&
        canonical(roots.source) == roots.source && endsWith(roots.source, ".app") &&
        roots.source.rfind(roots.applications + "/", 0) != 0;
    struct stat info;
    if (!rootsOk || ::stat((roots.source + "/Contents/Info.plist").c_str(), &info) != 0 ||
        !S_ISREG(info.st_mode)) {
        reply("Refused: the folders given at start are not an install's folders\n", kRefused);
        return 2;
    }
    writeAll(1, "READY\n");

    std::vector<std::string> fields;
    while (readRequest(fields)) {
        const std::string tool = fields.front();
        const std::vector<std::string> args(fields.begin() + 1, fields.end());
        const std::string reason = check(roots, tool, args);
        if (!reason.empty()) {
            reply("Refused: " + reason + "\n", kRefused);
            continue;
        }
        std::string output;
        const int status = runTool(tool, args, output);
        reply(output, status);
    }
    return 0;
}
