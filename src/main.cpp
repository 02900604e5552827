#include "app/startup.h"
#include "document/documentservices.h"
#include "document/maintoolbar.h"
#include "install/installservices.h"
#include "reporter/reporterservices.h"
#include "welcome/upgradewindow.h"
#include "welcome/welcomeservices.h"

namespace {

// The main toolbar's upgrade item shows the promotion pop-over with its pointer at the click, its
// top at the mouse and its right edge 20 points left of the main window's right edge. The two
// windows live side by side, so the executable joins them.
void showPromotionAtTheClick(const QRect &windowFrame, const QPoint &mouse)
{
    UpgradeWindow &pop = UpgradeWindow::instance();
    const int right = windowFrame.x() + windowFrame.width();
    const int popLeft = right - (pop.width() + 20);
    const CGRect rect{{float(popLeft), float(mouse.y())},
                      {float(pop.width()), float(pop.height())}};
    pop.ShowAt(rect, mouse.x() - popLeft);
}

} // namespace

int main(int argc, char **argv)
{
    document::install();
    reporter::install();
    welcome::install();
    install::installServices();
    MainToolbar::setUpgradeOffer(showPromotionAtTheClick);
    return _Main(argc, argv);
}
