#pragma once

#include "framework/servicehook.h"

#include <QList>
#include <QUrl>

#include <memory>

// Links open through one opener: QDesktopServices (the user's browser or file manager) in the
// program, a LinkRecorder in tests.
class LinkOpener
{
public:
    virtual ~LinkOpener() = default;
    // True when the link was handed on.
    virtual bool open(const QUrl &url) = 0;
};

class DesktopLinkOpener : public LinkOpener
{
public:
    bool open(const QUrl &url) override;
};

// Records the links instead of opening them; answers result().
class LinkRecorder : public LinkOpener
{
public:
    bool open(const QUrl &url) override
    {
        m_opened.append(url);
        return m_result;
    }
    const QList<QUrl> &opened() const { return m_opened; }
    void setResult(bool result) { m_result = result; }
    void clear() { m_opened.clear(); }

private:
    QList<QUrl> m_opened;
    bool m_result = true;
};

namespace framework {

// Installs an opener and returns the previous one (nullptr for the desktop opener).
std::shared_ptr<LinkOpener> setLinkOpener(std::shared_ptr<LinkOpener> opener);

} // namespace framework

// Every link and folder the program opens goes through here: a web address or a file URL, opened
// through the opener in use. When it cannot be opened, a message says which link it was (`name`,
// as the user knows it: "the Glarvin Web Page", "the backup folder"), its address and why, so the
// user can open it by hand. Gives whether the link was handed on; a URL that is not valid opens
// nothing, says nothing and gives false. Called from another thread, the link is handed to the
// main thread, opened there, and the result is true.
bool ShowURL(const QUrl &url, const QString &name);

// Installs an opener for the lifetime of a scope (tests).
using ScopedLinkOpener = framework::ScopedService<LinkOpener, framework::setLinkOpener>;
