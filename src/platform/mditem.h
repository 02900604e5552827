#pragma once

// The metadata item of one file: where it was downloaded from and its comment, read from the
// file's extended attributes.

#include "platform/cfarray.h"
#include "platform/cfstring.h"
#include "platform/cftype.h"
#include "platform/mditemref.h"

#include <QString>

#include <memory>

class FolderItem;

class MDItem : public CFType
{
public:
    using CFType::CFType;

    // The attribute's value as a new reference the caller owns; nil when the file has none.
    // NilObjectException for a nil name.
    virtual CFTypeRef CopyAttribute(const std::shared_ptr<CFString> &name) const;
    // The names of the file's attributes (a wrapper without a Handle when they cannot be read).
    virtual std::shared_ptr<CFArray> AttributeNames() const;
    // The first address the file was downloaded from; "" when it has none.
    virtual QString From() const;
    // The file's comment; "" when it has none.
    QString Comment() const;

    // Nil when the file does not exist. NilObjectException for a nil item.
    static std::shared_ptr<MDItem> CreateWithFile(const std::shared_ptr<FolderItem> &file);
    static qint32 MDItemGetTypeID();
};
