#include "app/startup.h"
#include "document/documentservices.h"
#include "install/installservices.h"
#include "reporter/reporterservices.h"
#include "welcome/welcomeservices.h"

int main(int argc, char **argv)
{
    document::install();
    reporter::install();
    welcome::install();
    install::installServices();
    return _Main(argc, argv);
}
