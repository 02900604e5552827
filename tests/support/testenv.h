#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

namespace testenv {

// The path of a test photo in the repository's tests/data folder (brackets/, meta/, raw/), or the
// folder itself. Every test reads its photos through this; a path that does not exist fails the
// calling test with the name of the missing file.
QString testdata(const QString &relativePath = QString());

// The application bundle the build assembled (…/Glarvin.app).
QString bundleDir();

// The source tree, for the files a test reads from it (resources/bundle/...).
QString sourceDir();

// The folder build/artefacts/<name>, made when missing, where a test leaves pictures for people to
// look at; name is the test's layer (kit, document...). Such a test is named under ARTEFACTS in its
// layer's CMakeLists.txt, which gives it the ctest label `artefacts` (`ctest -L artefacts` renders
// them all); run by ctest without it, the test fails here and says so.
QString artefactFolder(const QString &name);

// Points HOME and every XDG_* folder at fresh folders inside a temporary directory for as long as
// the object lives, and restores the previous values afterwards. The test main installs one for the
// whole process, so no test ever touches the real ones; a test that needs a clean slate of its own
// makes another.
class TempHome
{
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome &) = delete;
    TempHome &operator=(const TempHome &) = delete;

    QString path() const { return m_dir.path(); }
    QString home() const;
    QString configHome() const;
    QString dataHome() const;
    QString cacheHome() const;
    QString stateHome() const;
    QString runtimeDir() const;

private:
    QTemporaryDir m_dir;
    std::vector<std::pair<QByteArray, QByteArray>> m_saved;
};

// Sets (or, with a null value, removes) one environment variable for as long as the object lives,
// then puts back what was there before, also when the test ends early.
class ScopedVariable
{
public:
    ScopedVariable(const char *name, const QByteArray &value);
    ~ScopedVariable();
    ScopedVariable(const ScopedVariable &) = delete;
    ScopedVariable &operator=(const ScopedVariable &) = delete;

private:
    QByteArray m_name;
    QByteArray m_saved;
    bool m_wasSet;
};

// A temporary folder a threadsafe death test's child shares with its parent: the child runs the
// test's body again, and takes the folder the parent made (named in the variable `name`) instead
// of a new one. The parent's is removed when the object goes.
class DeathTestFolder
{
public:
    explicit DeathTestFolder(const char *name);
    DeathTestFolder(const DeathTestFolder &) = delete;
    DeathTestFolder &operator=(const DeathTestFolder &) = delete;

    QString path() const { return m_path; }

private:
    QTemporaryDir m_own;
    QString m_path;
    std::optional<ScopedVariable> m_shared;
};

// Writes bytes as the whole file at path, made or replaced; false when it cannot.
bool writeFile(const QString &path, const QByteArray &bytes);

// A disk that is full after a few bytes, for this process: files may not grow beyond `bytes` for as
// long as the object lives (writes past it fail with "File too large" instead of the signal that
// would end the process); then the limit and the signal's handling are put back, also when the
// test ends early. applied() is false when the limit could not be set.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(qint64 bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    bool applied() const { return m_applied; }

private:
    bool m_applied = false;
    qint64 m_savedCurrent = 0;
    void (*m_savedHandler)(int) = nullptr;
};

// Runs work on the calling thread and tells whether it ended within the bound. A work that is
// still blocked then (in open() or read() of the named pipe at fifo) is let go by opening and later
// closing the pipe's other end, so a regression fails the calling test instead of hanging the run.
// *took gets the milliseconds the work took, when given.
bool endsWithin(int milliseconds, const QString &fifo, const std::function<void()> &work,
                qint64 *took = nullptr);

// For a table row whose other user is played by uid 65534: true, after printing why the row is
// skipped, when this process is not root and so cannot hand a file or folder to that user.
bool skipRowWithoutRoot(const char *row);

// A GoogleTest fixture whose every test runs with its own TempHome.
class TempHomeTest : public ::testing::Test
{
protected:
    void SetUp() override { m_home = std::make_unique<TempHome>(); }
    void TearDown() override { m_home.reset(); }
    TempHome &home() { return *m_home; }

private:
    std::unique_ptr<TempHome> m_home;
};

} // namespace testenv
