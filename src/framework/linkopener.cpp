#include "linkopener.h"

#include <QDesktopServices>

#include <mutex>

namespace {

std::mutex s_mutex;
std::shared_ptr<LinkOpener> s_opener;

} // namespace

bool DesktopLinkOpener::open(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

namespace framework {

std::shared_ptr<LinkOpener> setLinkOpener(std::shared_ptr<LinkOpener> opener)
{
    std::lock_guard lock(s_mutex);
    std::swap(s_opener, opener);
    return opener;
}

} // namespace framework

bool ShowURL(const QUrl &url)
{
    if (!url.isValid() || url.scheme().isEmpty())
        return false;
    std::shared_ptr<LinkOpener> opener;
    {
        std::lock_guard lock(s_mutex);
        opener = s_opener;
    }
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
