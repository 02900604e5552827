/*
 * Holds the web addresses used by the welcome window and the promotion pop-over, and builds links
 * from them. Every builder reads webAddresses() afresh, so a set installed with setWebAddresses
 * takes effect on the next call; otherwise the built-in set is rebuilt each time. openLink admits
 * only http and https addresses with a host, and isFetchableUrl admits https, and http only for a
 * loopback host.
 */
#include "weblinks.h"

#include "welcome/welcomewindow.h"

#include "app/constants.h"

#include "framework/buildfacts.h"
#include "framework/linkopener.h"
#include "framework/localized.h"
#include "framework/servicehook.h"

#include <QHostAddress>

namespace welcome {

namespace {

framework::ServiceSlot<WebAddresses> s_addresses;

WebAddresses builtIn()
{
    WebAddresses a;
    a.site = QStringLiteral(GLARVIN_SITE_URL);
    // Trailing slashes are cut so that site + path never doubles the slash; a setting ending in
    // "//" still yields none.
    while (a.site.endsWith(QLatin1Char('/')))
        a.site.chop(1);
    a.socialPage = QStringLiteral("https://www.facebook.com/Glarvin");
    a.socialServer = QStringLiteral("https://www.facebook.com");
    a.tweetServer = QStringLiteral("https://twitter.com");
    a.shortLink = a.site + QStringLiteral("/glarvin/");
    a.mention = QStringLiteral("@quorvenix");
    return a;
}

// Percent-encodes everything but letters, digits, "-._~" and the given characters.
QString encoded(const QString &text, const QByteArray &keep = QByteArray())
{
    // The text is encoded as UTF-8 first, so a non-ASCII letter becomes its UTF-8 bytes, each
    // written as %XX.
    return QString::fromLatin1(text.toUtf8().toPercentEncoding(keep));
}

bool isLoopback(const QUrl &url)
{
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

WebAddresses webAddresses()
{
    // The installed set is copied out, so a caller keeps one consistent set even if another is
    // installed afterwards.
    if (const std::shared_ptr<WebAddresses> installed = s_addresses.get())
        return *installed;
    return builtIn();
}

std::shared_ptr<WebAddresses> setWebAddresses(std::shared_ptr<WebAddresses> addresses)
{
    return s_addresses.exchange(std::move(addresses));
}

QUrl siteLink(const QString &path)
{
    // The path is joined as plain text between the site and constants::urlTag, so it needs its own
    // leading slash.
    return QUrl(webAddresses().site + path + constants::urlTag);
}

QUrl homePage()
{
    return QUrl(webAddresses().site + constants::urlTag);
}

QString makerSiteCaption()
{
    QString host = QUrl(webAddresses().site).host();
    if (host.startsWith(QLatin1String("www.")))
        host.remove(0, 4);
    return Replace(WelcomeWindow::kVisitSite(), QStringLiteral("<host>"), host);
}

QUrl likeBoxUrl()
{
    const WebAddresses a = webAddresses();
    // Only the page address is encoded; the fixed settings are already valid query text.
    const QString query = QStringLiteral("href=") + encoded(a.socialPage) +
                          QStringLiteral("&width=220&colorscheme=light&show_faces=false"
                                         "&stream=false&header=false&height=62");
    // With StrictMode, malformed text gives an invalid QUrl instead of one QUrl has corrected.
    return QUrl::fromEncoded(
        (a.socialServer + QStringLiteral("/plugins/likebox.php?") + query).toUtf8(),
        QUrl::StrictMode);
}

QUrl tweetUrl()
{
    const WebAddresses a = webAddresses();
    const QString status = QStringLiteral("Just found #Glarvin, it makes HDR simple, even from a "
                                          "single photo! It's FREE! ") +
                           a.shortLink + QLatin1Char(' ') + a.mention;
    return QUrl::fromEncoded(
        (a.tweetServer + QStringLiteral("/?status=") + encoded(status, "!'@")).toUtf8(),
        QUrl::StrictMode);
}

QList<ReviewSite> reviewSites()
{
    const WebAddresses a = webAddresses();
    // The order of this list is the order of the menu.
    return {
        {QStringLiteral("App Store"),
         QStringLiteral("macappstore.png"),
         QStringLiteral("https://apps.apple.com/search?term=Glarvin")},
        {QStringLiteral("MacUpdate"),
         QStringLiteral("macupdate.png"),
         QStringLiteral("https://www.macupdate.com/app/mac/glarvin")},
        {QStringLiteral("Facebook"), QStringLiteral("facebook.png"), a.socialPage},
        {QStringLiteral("iusethis"),
         QStringLiteral("iusethis.png"),
         QStringLiteral("https://osx.iusethis.com/app/glarvin")},
        {QStringLiteral("Version Tracker"),
         QStringLiteral("versiontracker.png"),
         QStringLiteral("https://www.versiontracker.com/glarvin")},
        {QStringLiteral("Bodega"),
         QStringLiteral("bodega.png"),
         QStringLiteral("https://appbodega.com/apps/glarvin")},
    };
}

bool isOpenableLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    // The scheme is compared in lower case, so HTTPS passes too, and a valid URL with no host is
    // refused.
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

bool openLink(const QUrl &url, const QString &name)
{
    if (!isOpenableLink(url))
        return false;
    return ShowURL(url, name);
}

bool isFetchableUrl(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("https") || (scheme == QLatin1String("http") && isLoopback(url));
}

} // namespace welcome
