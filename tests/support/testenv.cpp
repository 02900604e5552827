#include "testenv.h"

#include <sys/resource.h>

#include <csignal>

#include <QDir>
#include <QFileInfo>

namespace testenv {

namespace {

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

TempHome::TempHome()
{
    if (!m_dir.isValid())
        throw std::runtime_error("cannot create a temporary home folder");
    for (size_t i = 0; i < std::size(kVariables); ++i) {
        m_saved.emplace_back(kVariables[i],
                             qEnvironmentVariableIsSet(kVariables[i]) ? qgetenv(kVariables[i])
                                                                      : QByteArray());
        const QString folder = m_dir.path() + QLatin1Char('/') + QLatin1String(kFolders[i]);
        QDir().mkpath(folder);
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

FileSizeLimit::FileSizeLimit(qint64 bytes)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0)
        return;
    m_savedCurrent = qint64(limit.rlim_cur);
    m_savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    limit.rlim_cur = rlim_t(bytes);
    m_applied = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

FileSizeLimit::~FileSizeLimit()
{
    if (m_applied) {
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = rlim_t(m_savedCurrent);
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (m_savedHandler)
        std::signal(SIGXFSZ, m_savedHandler);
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

} // namespace testenv
