#include "linkopener.h"

#include <QDesktopServices>

namespace {

framework::ServiceSlot<LinkOpener> s_opener;

} // namespace

bool DesktopLinkOpener::open(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

namespace framework {

std::shared_ptr<LinkOpener> setLinkOpener(std::shared_ptr<LinkOpener> opener)
{
    return s_opener.exchange(std::move(opener));
}

} // namespace framework

bool ShowURL(const QUrl &url)
{
    if (!url.isValid() || url.scheme().isEmpty())
        return false;
    const std::shared_ptr<LinkOpener> opener = s_opener.get();
    if (!opener) {
        DesktopLinkOpener desktop;
        return desktop.open(url);
    }
    return opener->open(url);
}

bool ShowURL(const QString &url)
{
    return ShowURL(QUrl(url));
}
