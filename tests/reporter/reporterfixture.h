#pragma once

// A reporter with everything around it under the test's control: a private home with a Desktop,
// the built bundle as the main bundle with an application object, a fixture tree in place of the
// system files, a fixed clock, and dialogs and links answered and recorded.

#include "support/testenv.h"

#include "reporter/streamlinederrorreporter.h"

#include "framework/dialogs.h"
#include "framework/guard.h"
#include "framework/linkopener.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

class App;

// The reporter with its protected parts reachable.
class TestReporter : public StreamlinedErrorReporter
{
public:
    using StreamlinedErrorReporter::CleanReport;
    using StreamlinedErrorReporter::getProfileInfo;
    using StreamlinedErrorReporter::prepText;
    using StreamlinedErrorReporter::Send;
};

class ReporterTest : public testenv::TempHomeTest
{
public:
    // The name/value pairs of a link's query, decoded, in order.
    static QList<QPair<QString, QString>> queryOf(const QUrl &link);
    static QStringList keysOf(const QUrl &link);

protected:
    void SetUp() override;
    void TearDown() override;

    // Writes a file of the fixture system tree (path below its root, e.g. "proc/meminfo").
    void writeSystemFile(const QString &path, const QByteArray &content);
    QString systemRoot() const { return m_system.path(); }
    // The fixture machine: a laptop with two graphics devices, the second driving the screen.
    void makeLaptop();

    QString desktop() { return home().home() + QStringLiteral("/Desktop"); }
    QString readDesktopFile(const QString &name);
    // Sets the stored "crashDector" value as a previous run left it (nullptr: absent) and makes
    // the next read come from the file.
    void storeCrashFlag(const bool *value);
    // The stored value as the next run reads it from disk: -1 absent, 0 false, 1 true.
    int storedCrashFlag();
    QString reportsFolder();

    double clock = 1e9; // microseconds since boot
    std::shared_ptr<ScriptedDialogAnswerer> dialogs = std::make_shared<ScriptedDialogAnswerer>();
    std::shared_ptr<LinkRecorder> links = std::make_shared<LinkRecorder>();
    TestReporter reporter;

private:
    QTemporaryDir m_system;
    class App *m_app = nullptr;
    std::shared_ptr<DialogPresenter> m_savedPresenter;
    std::shared_ptr<LinkOpener> m_savedOpener;
    framework::UnhandledExceptionHook m_savedHook;
};

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList &list, std::ostream *os)
{
    *os << '[' << list.join(QStringLiteral("|")).toStdString() << ']';
}
QT_END_NAMESPACE
