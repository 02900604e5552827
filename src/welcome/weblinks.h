#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <memory>

// The web addresses the welcome window and the promotion pop-over use, and the one way they open
// links and fetch from the network.
//
// Every link leaves the program through openLink, which hands only http and https addresses to the
// browser (help pages go through the help book, which opens only pages inside the bundle's book).
// Requests go only to https addresses; plain http is accepted for a loopback host alone, where no
// one on the network can read or change the reply.
namespace welcome {

struct WebAddresses
{
    // The maker's site, without a trailing slash (the build setting GLARVIN_SITE_URL).
    QString site;
    // The product's page on the social network, shown by the social box and the review menu.
    QString socialPage;
    // The social network's server; the like box is its "/plugins/likebox.php".
    QString socialServer;
    // The short-message network's status-composing address.
    QString tweetServer;
    // The short link to the product and the maker's account, carried by the tweet.
    QString shortLink;
    QString mention;
};

// The addresses in use: the built-in ones unless a test installed others.
WebAddresses webAddresses();
// Installs other addresses (tests point them at a loopback server) and returns the previous set;
// nullptr puts the built-in ones back.
std::shared_ptr<WebAddresses> setWebAddresses(std::shared_ptr<WebAddresses> addresses);

// A page of the maker's site: the site, the path and the tracking query (constants::urlTag).
QUrl siteLink(const QString &path);
// The maker's home page, opened from the welcome window's maker-site entry.
QUrl homePage();
// The caption of the welcome window's maker-site entry ("Visit <host>").
QString makerSiteCaption();

// The like box of the product's social page: href percent-encoded, then the box's fixed settings.
QUrl likeBoxUrl();
// The prefilled status message; the status is percent-encoded except for "!", "'" and "@".
QUrl tweetUrl();

struct ReviewSite
{
    QString caption;
    QString iconFile; // in Resources/web/
    QString page;
};
// The review sites of the welcome window's "Write a Review" menu, in menu order.
QList<ReviewSite> reviewSites();

// True for addresses the program may open in the browser: http and https with a host.
bool isOpenableLink(const QUrl &url);
// Opens an http or https address in the user's browser through the program's link opener, which
// names the link (`name`, as the user knows it) and says why when it cannot be opened. Any other
// address opens nothing and gives false.
bool openLink(const QUrl &url, const QString &name);

// True for addresses the program may fetch: https, or http to a loopback host.
bool isFetchableUrl(const QUrl &url);

} // namespace welcome
