#pragma once

#include "platform/cfstring.h"

#include <memory>

class FolderItem;

// A uniform type identifier ("public.tiff"), held as a system string whose text is the identifier.
// Answers come from our own type table (utitable.h): the description, the preferred file-name
// extension and the preferred four-character type code; unknown tags get "dyn." identifiers.
// Keeps no state beyond its reference; any thread.
class UTType : public CFString
{
public:
    using CFString::CFString;

    // The type's description ("JPEG image"); an empty string (never nil) when it has none.
    std::shared_ptr<CFString> Description() const override;
    // The preferred tag of a tag class (a system string such as the text of the constant
    // "kUTTagClassFilenameExtension"); an empty string when the type has none. NilObjectException
    // for a nil class.
    virtual std::shared_ptr<CFString>
    PrefferedTagWithClass(const std::shared_ptr<CFString> &tagClass) const;
    // The preferred file-name extension ("jpeg"), or an empty string.
    virtual std::shared_ptr<CFString> Extension() const;
    // The preferred type code ("TIFF"), or an empty string.
    virtual std::shared_ptr<CFString> MacType() const;

    // The preferred identifier for the file's extension: everything after the last "." of its name,
    // letter case kept (empty when the name ends with "."). A name without "." gives nil: files
    // here carry no type code. The file is never opened. NilObjectException for a nil file.
    static std::shared_ptr<UTType> CreateWithFile(const std::shared_ptr<FolderItem> &file);

    // Registers the tag-class and data-type constants ("kUTTagClassFilenameExtension",
    // "kUTTagClassOSType", "kUTTagClassMIMEType", "kUTTypeData") and the identifier constants the
    // program names ("kUTTypeJPEG", "kUTTypeTIFF", ...). Called once at start-up.
    static void registerConstants();
};

// The system functions behind UTType, over our table. Copy and Create results are owned by the
// caller; nullptr where the table has no answer.
CFStringRef UTTypeCopyDescription(CFStringRef identifier);
CFStringRef UTTypeCopyPreferredTagWithClass(CFStringRef identifier, CFStringRef tagClass);
CFStringRef UTTypeCreatePreferredIdentifierForTag(CFStringRef tagClass, CFStringRef tag,
                                                  CFStringRef conformingToIdentifier);
