#pragma once

#include "platform/cfdictionary.h"

// The JFIF group of an image's property dictionary ("{JFIF}"): no typed fields; its entries keep
// their keys and are shown as their native values.
class CGIPJFIF : public CFDictionary
{
public:
    using CFDictionary::CFDictionary;

    bool MakeReadable(std::shared_ptr<CFString> &key, Variant &value) override;
};
