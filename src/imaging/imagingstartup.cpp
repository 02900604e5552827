/*
 * Prepares the imaging layer: touches the type ids of images, colour spaces and colours, registers
 * the colour wrapper and constants, then gives the platform layer its file-type service.
 */
#include "imagingstartup.h"

#include "cgcolor.h"
#include "cgcolorspaceref.h"
#include "cgimageref.h"
#include "utitable.h"
#include "uttype.h"

#include "platform/corefoundation.h"
#include "framework/folderitem.h"

namespace imaging {

void initialize()
{
    CGImageGetTypeID();
    CGColorSpaceGetTypeID();
    ::CGColorGetTypeID();
    CGColor::registerWrapperClass();
    registerColorSpaceConstants();
    UTType::registerConstants();

    // The platform layer asks for files' types and kinds through this service.
    CoreFoundation::setFileTypeService({
        [](const FolderItem &item) {
            // The type comes from the item's native path; when no type can be made, the string is
            // empty.
            const auto type = UTType::CreateWithFile(FolderItem::Create(item.NativePath()));
            return type ? type->StringValue() : QString();
        },
        [](const QString &identifier) { return uti::description(identifier); },
    });
}

} // namespace imaging
