/*
 * Gives tests build-time paths, scoped changes to process state, and a watchdog for work that may
 * block on a named pipe. TempHome, ScopedVariable and FileSizeLimit record what they change in
 * their constructors and put it back in their destructors. DeathTestFolder hands its folder to a
 * re-run child through an environment variable that a ScopedVariable holds. Lookup problems are
 * reported with ADD_FAILURE, which fails the calling test but lets it go on.
 */
#include "testenv.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <thread>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace testenv {

namespace {

// Paired by index with kFolders: HOME points at home, TMPDIR at tmp, and so on.
const char *const kVariables[] = {"HOME",
                                  "XDG_CONFIG_HOME",
                                  "XDG_DATA_HOME",
                                  "XDG_CACHE_HOME",
                                  "XDG_STATE_HOME",
                                  "XDG_RUNTIME_DIR",
                                  "XDG_DESKTOP_DIR",
                                  "TMPDIR"};

const char *const kFolders[] = {"home",
                                "home/.config",
                                "home/.local/share",
                                "home/.cache",
                                "home/.local/state",
                                "runtime",
                                "home/Desktop",
                                "tmp"};

} // namespace

QString testdata(const QString &relativePath)
{
    // An empty relative path gives the data folder itself; a missing path is still returned after
    // the failure is recorded.
    const QString root = QStringLiteral(GLARVIN_TESTDATA_DIR);
    const QString path = relativePath.isEmpty() ? root : root + QLatin1Char('/') + relativePath;
    if (!QFileInfo::exists(path))
        ADD_FAILURE()
            << "no test photo " << path.toStdString()
            << ": add it to tests/data with its row (source, licence) in tests/data/README.md";
    return path;
}

QString bundleDir()
{
    return QStringLiteral(GLARVIN_BUNDLE_DIR);
}

QString sourceDir()
{
    return QStringLiteral(GLARVIN_SOURCE_DIR);
}

QString artefactFolder(const QString &name)
{
    // Only a value of exactly "0" fails here; an unset variable passes.
    if (qgetenv("GLARVIN_ARTEFACT_TEST") == "0")
        ADD_FAILURE() << "this test leaves pictures in artefacts/" << name.toStdString()
                      << ": name it under ARTEFACTS in tests/" << name.toStdString()
                      << "/CMakeLists.txt, so that ctest -L artefacts runs it";
    const QString folder = QStringLiteral(GLARVIN_ARTEFACTS_DIR "/") + name;
    if (!QDir().mkpath(folder))
        ADD_FAILURE() << "cannot make the artefact folder " << folder.toStdString();
    return folder;
}

TempHome::TempHome()
{
    if (!m_dir.isValid())
        throw std::runtime_error("cannot create a temporary home folder");
    for (size_t i = 0; i < std::size(kVariables); ++i) {
        // An unset variable is saved as a null QByteArray, so the destructor can tell it from one
        // set to the empty string.
        m_saved.emplace_back(kVariables[i],
                             qEnvironmentVariableIsSet(kVariables[i]) ? qgetenv(kVariables[i])
                                                                      : QByteArray());
        const QString folder = m_dir.path() + QLatin1Char('/') + QLatin1String(kFolders[i]);
        QDir().mkpath(folder);
        // Each folder is opened to its owner alone (0700).
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv(kVariables[i], QFile::encodeName(folder));
    }
}

TempHome::~TempHome()
{
    for (const auto &[name, value] : m_saved) {
        if (value.isNull())
            qunsetenv(name.constData());
        else
            qputenv(name.constData(), value);
    }
}

ScopedVariable::ScopedVariable(const char *name, const QByteArray &value)
    : m_name(name)
    , m_saved(qgetenv(name))
    , m_wasSet(qEnvironmentVariableIsSet(name))
{
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value);
}

ScopedVariable::~ScopedVariable()
{
    if (m_wasSet)
        qputenv(m_name.constData(), m_saved);
    else
        qunsetenv(m_name.constData());
}

// When the variable is set, as in the child, its value is taken; otherwise the object's own
// temporary folder is used. Either way the variable holds that path for the object's life, and a
// child forked meanwhile inherits it.
DeathTestFolder::DeathTestFolder(const char *name)
    : m_path(qEnvironmentVariableIsSet(name) ? qEnvironmentVariable(name) : m_own.path())
{
    m_shared.emplace(name, QFile::encodeName(m_path));
}

FileSizeLimit::FileSizeLimit(qint64 bytes)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0)
        return;
    m_savedCurrent = qint64(limit.rlim_cur);
    // Ignoring SIGXFSZ makes a write past the limit fail with EFBIG instead of ending the process;
    // the old handler is kept for the destructor. Only the soft limit changes.
    m_savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    limit.rlim_cur = rlim_t(bytes);
    m_applied = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

FileSizeLimit::~FileSizeLimit()
{
    if (m_applied) {
        // The limits are read again so that the hard limit now in force is written back unchanged.
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = rlim_t(m_savedCurrent);
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (m_savedHandler)
        std::signal(SIGXFSZ, m_savedHandler);
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // False when the file cannot be opened, fewer bytes than given are written, or the flush
    // fails.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size() && file.flush();
}

bool skipRowWithoutRoot(const char *row)
{
    if (::geteuid() == 0)
        return false;
    std::printf("skipped \"%s\": needs root, to give a file to uid 65534\n", row);
    return true;
}

QString TempHome::home() const
{
    return m_dir.path() + QStringLiteral("/home");
}
QString TempHome::configHome() const
{
    return home() + QStringLiteral("/.config");
}
QString TempHome::dataHome() const
{
    return home() + QStringLiteral("/.local/share");
}
QString TempHome::cacheHome() const
{
    return home() + QStringLiteral("/.cache");
}
QString TempHome::stateHome() const
{
    return home() + QStringLiteral("/.local/state");
}
QString TempHome::runtimeDir() const
{
    return m_dir.path() + QStringLiteral("/runtime");
}

bool endsWithin(int milliseconds, const QString &fifo, const std::function<void()> &work,
                qint64 *took)
{
    // The work runs here (it may need this thread's event loop, for a dialog); a watchdog lets it
    // go when it is still blocked after the bound.
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    bool inTime = true;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        // Returns at once when the work ends within the bound.
        if (ended.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return done; }))
            return;
        inTime = false;
        // Both ends at once: a blocked reader or writer gets its peer. A writer's bytes are
        // drained while the end is held; closing it then gives a blocked reader the end of the
        // file.
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        char buffer[4096];
        // Up to 20 rounds of 50 ms, about a second. Each wait releases the mutex, so the work's
        // thread can set done and end the loop early.
        for (int round = 0; round < 20 && !done; ++round) {
            while (fd >= 0 && ::read(fd, buffer, sizeof buffer) > 0) {
            }
            ended.wait_for(lock, std::chrono::milliseconds(50), [&] { return done; });
        }
        if (fd >= 0)
            ::close(fd);
    });
    const auto start = std::chrono::steady_clock::now();
    work();
    if (took) {
        *took = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - start)
                    .count();
    }
    {
        std::lock_guard lock(mutex);
        // Set under the mutex, so the watchdog's predicate cannot miss it between its check and
        // its wait.
        done = true;
    }
    ended.notify_all();
    watchdog.join();
    // Read after join, so the watchdog's write is complete; false means the bound was passed, even
    // when the work ended later.
    return inTime;
}

} // namespace testenv
