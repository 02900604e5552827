/*
 * Each picture function owns a static slot that caches its image. load() reads the PNG from the
 * application's resources folder and records the slot in a shared list, so forgetPictures can
 * clear every slot and the next call reads the file again.
 */
#include "pictures.h"

#include "app/application.h"
#include "app/appkit2011.h"

#include "framework/folderitem.h"
#include "framework/nilcheck.h"

#include <vector>

namespace {

struct PictureSlot
{
    std::shared_ptr<QImage> picture;
    bool initialised = false;
};

// Every slot that has been used, for forgetPictures().
std::vector<PictureSlot *> &usedSlots()
{
    static std::vector<PictureSlot *> s_slots;
    return s_slots;
}

std::shared_ptr<QImage> load(PictureSlot &slot, const char *fileName)
{
    // The slot is registered only on its first use, so forgetPictures reaches it without
    // duplicates.
    if (!slot.initialised) {
        slot.picture = nullptr;
        slot.initialised = true;
        usedSlots().push_back(&slot);
    }
    // The picture is null after a failed read or forgetPictures, so the read is tried again.
    if (!slot.picture) {
        // Without a resources folder the result stays null.
        if (std::shared_ptr<FolderItem> resources = shell::application().ResourcesFolder()) {
            const std::shared_ptr<FolderItem> file =
                resources->Child(QString::fromLatin1(fileName));
            QImage image(checked(file).NativePath());
            if (!image.isNull())
                slot.picture = std::make_shared<QImage>(std::move(image));
        }
    }
    return slot.picture;
}

} // namespace

void forgetPictures()
{
    for (PictureSlot *slot : usedSlots())
        slot->picture = nullptr;
}

// The macro turns the name into the file name: GLARVIN_PICTURE(dropImage) reads "dropImage.png".
#define GLARVIN_PICTURE(name)                                                                      \
    std::shared_ptr<QImage> name()                                                                 \
    {                                                                                              \
        static PictureSlot s_slot;                                                                 \
        return load(s_slot, #name ".png");                                                         \
    }

GLARVIN_PICTURE(UpgradeScreen)
GLARVIN_PICTURE(alignImagesIcon)
GLARVIN_PICTURE(dropImage)
GLARVIN_PICTURE(ImageAdd)
GLARVIN_PICTURE(ImageRemove)
GLARVIN_PICTURE(twitter)
GLARVIN_PICTURE(UpgradeToPro)
