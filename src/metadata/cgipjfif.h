#pragma once

#include "platform/cfdictionary.h"

// The JFIF group of an image's property dictionary ("{JFIF}"), shown as it is.
class CGIPJFIF : public CFDictionary
{
public:
    using CFDictionary::CFDictionary;
};
