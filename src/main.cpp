#include "app/startup.h"
#include "document/documentservices.h"
#include "reporter/reporterservices.h"

int main(int argc, char **argv)
{
    document::install();
    reporter::install();
    return _Main(argc, argv);
}
