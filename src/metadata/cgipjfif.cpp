/*
 * Turns every JFIF group entry into its native value and keeps its key.
 */
#include "cgipjfif.h"

#include "propertyaccess.h"

bool CGIPJFIF::MakeReadable(std::shared_ptr<CFString> &, Variant &value)
{
    metadata::makeNative(value);
    return true;
}
