#include "app/startup.h"
#include "document/documentservices.h"

int main(int argc, char **argv)
{
    document::install();
    return _Main(argc, argv);
}
