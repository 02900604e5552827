#include "app/startup.h"

#include "reporter/reporterservices.h"

int main(int argc, char **argv)
{
    reporter::install();
    return _Main(argc, argv);
}
