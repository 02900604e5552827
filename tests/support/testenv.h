#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace testenv {

// The folder of real photos shared by the tests (brackets/, meta/, raw/).
QString testdata(const QString &relativePath = QString());

// The application bundle the build assembled (…/Glarvin.app).
QString bundleDir();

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
