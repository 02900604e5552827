#include "framework/dialogs.h"
#include "framework/linkopener.h"
#include "framework/systemlog.h"

#include <gtest/gtest.h>

#include <QThread>

TEST(SystemLog, KeepsEveryLineWithItsIdentForReaders)
{
    framework::setSystemLogToSyslog(false);
    framework::clearSystemLog();
    framework::setSystemLogIdent(QStringLiteral("Glarvin Test"));
    SystemLog(QStringLiteral("first"));
    DebugLog(QStringLiteral("second"));
    const auto entries = framework::systemLogEntries();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].ident, QStringLiteral("Glarvin Test"));
    EXPECT_EQ(entries[0].text, QStringLiteral("first"));
    EXPECT_EQ(entries[1].text, QStringLiteral("second"));
    framework::clearSystemLog();
    EXPECT_TRUE(framework::systemLogEntries().isEmpty());
    framework::setSystemLogIdent(QString());
    framework::setSystemLogToSyslog(true);
}

TEST(SystemLog, LinesFromManyThreadsAreAllKeptAndOnlyTheNewestThousand)
{
    framework::setSystemLogToSyslog(false);
    framework::clearSystemLog();
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back(QThread::create([t] {
            for (int i = 0; i < 300; ++i)
                SystemLog(QStringLiteral("%1-%2").arg(t).arg(i));
        }));
        threads.back()->start();
    }
    for (auto &thread : threads)
        thread->wait();
    const auto entries = framework::systemLogEntries();
    EXPECT_EQ(entries.size(), 1000);
    framework::clearSystemLog();
    framework::setSystemLogToSyslog(true);
}

TEST(Dialogs, TheAnswererRecordsDialogsAndAnswersInScriptOrder)
{
    auto answerer = std::make_shared<ScriptedDialogAnswerer>();
    ScopedDialogPresenter scope(answerer);
    answerer->answer(DialogButton::Alternate);
    answerer->answer(DialogButton::Action);
    MessageDialog backup;
    backup.message = QStringLiteral("Back up?");
    backup.alternateVisible = true;
    backup.alternateCaption = QStringLiteral("&Don't Backup");
    EXPECT_EQ(ShowMessageDialog(backup), DialogButton::Alternate);
    MsgBox(QStringLiteral("Saved."));
    EXPECT_EQ(ShowMessageDialog(backup), DialogButton::Cancel); // script used up: fallback
    ASSERT_EQ(answerer->shown().size(), 3);
    EXPECT_EQ(answerer->shown()[0].alternateCaption, QStringLiteral("&Don't Backup"));
    EXPECT_EQ(answerer->shown()[1].message, QStringLiteral("Saved."));
    EXPECT_FALSE(answerer->shown()[1].cancelVisible);
    EXPECT_EQ(answerer->unexpected(), 1);
}

TEST(Dialogs, WithoutAPresenterTheSafeAnswerIsGivenAndLogged)
{
    framework::setSystemLogToSyslog(false);
    framework::clearSystemLog();
    MessageDialog overwrite;
    overwrite.message = QStringLiteral("Replace the file?");
    overwrite.cancelVisible = true;
    EXPECT_EQ(ShowMessageDialog(overwrite), DialogButton::Cancel);
    MessageDialog info;
    info.message = QStringLiteral("Done");
    info.defaultButton = DialogButton::Action;
    EXPECT_EQ(ShowMessageDialog(info), DialogButton::Action);
    ASSERT_EQ(framework::systemLogEntries().size(), 2);
    EXPECT_TRUE(framework::systemLogEntries()[0].text.contains(QLatin1String("Replace the file?")));
    framework::setSystemLogToSyslog(true);
}

TEST(Dialogs, ThePresenterInUseOutlivesItsReplacement)
{
    auto first = std::make_shared<ScriptedDialogAnswerer>();
    first->answer(DialogButton::Alternate);
    framework::setDialogPresenter(first);
    const std::shared_ptr<DialogPresenter> inUse = framework::dialogPresenter();
    first.reset();
    framework::setDialogPresenter(nullptr); // the slot was the last other holder
    MessageDialog question;
    question.message = QStringLiteral("Keep both?");
    EXPECT_EQ(inUse->show(question), DialogButton::Alternate);
}

TEST(LinkOpener, TheRecorderReceivesEveryValidLinkOnly)
{
    auto recorder = std::make_shared<LinkRecorder>();
    ScopedLinkOpener scope(recorder);
    EXPECT_TRUE(ShowURL(QStringLiteral("https://www.example.com/form?a=1&b=two%20words")));
    EXPECT_TRUE(ShowURL(QUrl::fromLocalFile(QStringLiteral("/tmp/help/index.html#anchor"))));
    EXPECT_FALSE(ShowURL(QStringLiteral("no scheme here")));
    recorder->setResult(false);
    EXPECT_FALSE(ShowURL(QStringLiteral("https://www.example.com/")));
    ASSERT_EQ(recorder->opened().size(), 3);
    EXPECT_EQ(recorder->opened()[0].query(QUrl::FullyEncoded), QStringLiteral("a=1&b=two%20words"));
    EXPECT_TRUE(recorder->opened()[1].isLocalFile());
}
