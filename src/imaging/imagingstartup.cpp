#include "imagingstartup.h"

#include "cgcolor.h"
#include "cgcolorspaceref.h"
#include "cgimageref.h"
#include "uttype.h"

namespace imaging {

void initialize()
{
    CGImageGetTypeID();
    CGColorSpaceGetTypeID();
    ::CGColorGetTypeID();
    CGColor::registerWrapperClass();
    registerColorSpaceConstants();
    UTType::registerConstants();
}

} // namespace imaging
