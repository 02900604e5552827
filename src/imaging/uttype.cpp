/*
 * Implements type identifiers over the program's own type table. The three system-style functions
 * turn string references into text, ask the table in utitable.h for an answer, and return a new
 * string or nullptr. UTType's members wrap those results as shared strings that are empty rather
 * than nil. Tag classes and the data type are looked up by constant name through the platform
 * layer, whose string constants this file registers on the first lookup. CreateWithFile derives an
 * identifier from the file name's extension alone.
 */
#include "uttype.h"

#include "utitable.h"

#include "framework/exceptions.h"
#include "framework/folderitem.h"
#include "framework/nilcheck.h"
#include "os/cfconstants.h"

namespace {

// A system string constant by name, borrowed; the runtime exception of a missing constant. The
// constants of this class are registered on first use, so type identifiers work even where the
// imaging start-up has not run (the platform layer asks for a file's type early).
CFStringRef constant(const char *name)
{
    // A function-local static is initialised once, on the first call, even when several threads
    // call at the same time. So registerConstants runs before the first lookup, and this path
    // never runs it again.
    static const bool registered = (UTType::registerConstants(), true);
    Q_UNUSED(registered);
    CFTypeRef ref = os::constantNamed(name);
    // A constant that is missing or is not a string throws instead of returning nil, so a null tag
    // class is never passed on from here.
    if (!ref || CFGetTypeID(ref) != CFStringGetTypeID())
        throw RuntimeException(QStringLiteral("No such Const as \"%1\" in com.apple.carbon")
                                   .arg(QString::fromLatin1(name)));
    return static_cast<CFStringRef>(ref);
}

// Copy results are handed in with false, while the borrowed constant in tagOfClass is passed with
// true. A nil result becomes an empty string, so the members built on this never return nil.
std::shared_ptr<CFString> ownedOrEmpty(CFStringRef owned)
{
    if (!owned)
        return std::make_shared<CFString>(QString());
    return std::make_shared<CFString>(owned, false);
}

std::shared_ptr<CFString> tagOfClass(const UTType &type, const char *constantName)
{
    const auto tagClass = std::make_shared<CFString>(constant(constantName), true);
    return type.PrefferedTagWithClass(tagClass);
}

} // namespace

CFStringRef UTTypeCopyDescription(CFStringRef identifier)
{
    const QString text = uti::description(os::stringText(identifier));
    return text.isEmpty() ? nullptr : os::createString(text);
}

CFStringRef UTTypeCopyPreferredTagWithClass(CFStringRef identifier, CFStringRef tagClass)
{
    const QString tag = uti::preferredTag(os::stringText(identifier), os::stringText(tagClass));
    return tag.isEmpty() ? nullptr : os::createString(tag);
}

CFStringRef UTTypeCreatePreferredIdentifierForTag(CFStringRef tagClass, CFStringRef tag,
                                                  CFStringRef conformingToIdentifier)
{
    // Every type of the table, and every dynamic one, is data; other conformances are not kept.
    const QString conforming = os::stringText(conformingToIdentifier);
    // A null conforming identifier sets no limit. Any other identifier than the data type gives
    // nullptr, so asking for an image conformance finds nothing.
    if (conformingToIdentifier && conforming != QLatin1String(uti::kDataType))
        return nullptr;
    // A null tag gives nullptr before the table is asked.
    if (!tag)
        return nullptr;
    const QString identifier =
        uti::preferredIdentifierForTag(os::stringText(tagClass), os::stringText(tag));
    return identifier.isEmpty() ? nullptr : os::createString(identifier);
}

std::shared_ptr<CFString> UTType::Description() const
{
    return ownedOrEmpty(UTTypeCopyDescription(stringRef()));
}

std::shared_ptr<CFString>
UTType::PrefferedTagWithClass(const std::shared_ptr<CFString> &tagClass) const
{
    return ownedOrEmpty(
        UTTypeCopyPreferredTagWithClass(stringRef(), checked(tagClass).stringRef()));
}

std::shared_ptr<CFString> UTType::Extension() const
{
    return tagOfClass(*this, "kUTTagClassFilenameExtension");
}

std::shared_ptr<CFString> UTType::MacType() const
{
    return tagOfClass(*this, "kUTTagClassOSType");
}

std::shared_ptr<UTType> UTType::CreateWithFile(const std::shared_ptr<FolderItem> &file)
{
    const QString name = checked(file).Name();
    // Worked example: "photo.tar.gz" gives dot 9 and tag "gz"; ".profile" gives dot 0 and tag
    // "profile"; "notes." gives an empty tag, which is still looked up.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return nullptr; // no extension, and files here have no type code
    const CFString tag(name.mid(dot + 1));
    CFStringRef identifier = UTTypeCreatePreferredIdentifierForTag(
        constant("kUTTagClassFilenameExtension"), tag.stringRef(), constant("kUTTypeData"));
    // A nullptr from the lookup becomes a nil pointer, not an empty type. The Create result is
    // owned, so it is wrapped with false.
    return identifier ? std::make_shared<UTType>(identifier, false) : nullptr;
}

void UTType::registerConstants()
{
    // constant() looks up the first four names itself. The rest are registered only so that other
    // code can look them up by name.
    os::registerStringConstant("kUTTagClassFilenameExtension", uti::kFilenameExtensionClass);
    os::registerStringConstant("kUTTagClassOSType", uti::kOSTypeClass);
    os::registerStringConstant("kUTTagClassMIMEType", uti::kMIMETypeClass);
    os::registerStringConstant("kUTTypeData", uti::kDataType);
    os::registerStringConstant("kUTTypeImage", "public.image");
    os::registerStringConstant("kUTTypeJPEG", "public.jpeg");
    os::registerStringConstant("kUTTypeTIFF", "public.tiff");
    os::registerStringConstant("kUTTypePNG", "public.png");
    os::registerStringConstant("kUTTypeGIF", "com.compuserve.gif");
    os::registerStringConstant("kUTTypeBMP", "com.microsoft.bmp");
    os::registerStringConstant("kUTTypeJPEG2000", "public.jpeg-2000");
    os::registerStringConstant("kUTTypePDF", "com.adobe.pdf");
    os::registerStringConstant("kUTTypeICO", "com.microsoft.ico");
    os::registerStringConstant("kUTTypeAppleICNS", "com.apple.icns");
}
