#pragma once

// Shared helpers of the welcome tests: a fake main window, the fixture it is installed by, and an
// offer server on the loopback interface.

#include "support/applicationtest.h"

#include "welcome/weblinks.h"

#include "app/services.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QTcpServer>
#include <QUrl>
#include <QWidget>

#include <memory>

namespace wtest {

// A main window that records what the welcome window asks of it.
class FakeMainWindow : public MainWindowServices, public FusionEngineServices
{
public:
    QWidget *window() override { return &widget; }
    void AddPhotos(const shell::FileItemList &, bool) override
    {
        calls << QStringLiteral("AddPhotos");
    }
    std::shared_ptr<MyOpenDialog> AttachedOpenDialog() const override { return nullptr; }
    void setAttachedOpenDialog(std::shared_ptr<MyOpenDialog>) override {}
    QAbstractItemView *Listbox1() override { return nullptr; }
    FusionEngineServices &myEngine() override { return *this; }
    QWidget *Canvas1() override { return nullptr; }
    void DeleteAllImages() override {}
    void RestorePreferences() override { calls << QStringLiteral("RestorePreferences"); }

    QWidget widget;
    QStringList calls;
};

// A welcome test: the application fixture of the window tests with the help book registered, the
// fake main window and the real welcome window installed, and the maker's and social sites pointed
// at a closed loopback port (every load fails at once) unless the test points them elsewhere.
// Everything is put back afterwards.
class WelcomeTest : public testenv::ApplicationTest
{
protected:
    void SetUp() override;
    void TearDown() override;
    // Points the sites at a base address for the rest of the test.
    void setSite(const QString &base);

    FakeMainWindow main;

private:
    std::shared_ptr<welcome::WebAddresses> m_savedAddresses;
    bool m_addressesSaved = false;
};

// A one-shot HTTP server on 127.0.0.1: it answers every request with the body, after holding
// the reply back for `delayMs` (a server that never answers in time). Requests' first lines are
// kept.
class OfferServer : public QObject
{
public:
    explicit OfferServer(QByteArray body, int delayMs = 0);
    quint16 port() const { return m_server.serverPort(); }
    QString base() const;
    QStringList requestLines;

private:
    QTcpServer m_server;
    QByteArray m_body;
    int m_delayMs;
};

} // namespace wtest
