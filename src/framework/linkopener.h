#pragma once

#include "framework/servicehook.h"

#include <QList>
#include <QUrl>

#include <functional>
#include <memory>

// Links open through one opener: the desktop's (xdg-open, watched until it ends) in the program, a
// LinkRecorder in tests.
class LinkOpener
{
public:
    virtual ~LinkOpener() = default;
    // True when the link was handed on.
    virtual bool open(const QUrl &url) = 0;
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

// Links handed to the desktop's xdg-open whose xdg-open has not ended yet (or whose end has not
// been handled yet).
int linksOpening();

} // namespace framework

// Every link and folder the program opens goes through here: a web address, a file URL or a
// program's page in the software centre ("appstream:<identifier>"), opened through the opener in
// use. When it cannot be opened, a message says which link it was (`name`, as the user knows it:
// "the Glarvin Web Page", "the backup folder"), its address and why, so the user can open it by
// hand. Gives whether the link was handed on; a URL that is not valid opens nothing, says nothing
// and gives false. Called from another thread, the link is handed to the main thread, opened there,
// and the result is true.
//
// The desktop's opener is xdg-open, started in a session of its own: it is never waited for, and
// it and the browser it may leave running outlive the program. When it ends with a failure while
// the program runs, the message comes then, with what xdg-open said. Without xdg-open, Qt's own
// search for a browser is tried.
//
// `settled`, when given, is called on the main thread once the link's fate is known: when xdg-open
// has ended, after the message of its failure was answered; at once with another opener, or when
// the link could not be handed on, after its message. An xdg-open that stays (as one does until the
// program it started is closed) settles only when it ends, which may be never while the program
// runs.
bool ShowURL(const QUrl &url, const QString &name, const std::function<void()> &settled = {});

// Installs an opener for the lifetime of a scope (tests).
using ScopedLinkOpener = framework::ScopedService<LinkOpener, framework::setLinkOpener>;
