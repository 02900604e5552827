#pragma once

#include "framework/date.h"
#include "platform/cfdictionary.h"

#include <QString>

#include <memory>
#include <optional>

class CGIPEXIF;
class CGIPIPTC;
class CGIPTiff;

// The typed view of one image's property dictionary: top-level entries (orientation, resolution,
// colour model and profile, alpha, the writer's compression quality) and the nested TIFF, EXIF
// and IPTC groups.
//
// Mutability belongs to the dictionary, not to the wrapper: one copied out of an image file is
// immutable, one made with the constructor without arguments (or a deep mutable clone) is mutable,
// and so are the groups inside it. Setters on an immutable dictionary store nothing.
//
// Reads never raise for an absent key or a value of the wrong kind: numbers read 0, the alpha flag
// False, texts and groups nil. Used on whichever thread holds the object; no locks.
class CGImageProperties : public CFDictionary
{
public:
    using CFDictionary::CFDictionary;

    // Top-level display form: groups get their titles ("{Exif}" -> "Camera Settings", shown as a
    // CGIPEXIF, ...) and other dictionaries stay as they are; every other value becomes its native
    // value, and a known orientation code its name.
    bool MakeReadable(std::shared_ptr<CFString> &key, Variant &value) override;

    // The group stored under its key, as a wrapper over that very dictionary, so writes through it
    // are seen in the parent. When there is none (or the entry is no dictionary) and `create` is
    // true, a new empty mutable group is stored first and returned; otherwise nil.
    virtual std::shared_ptr<CGIPTiff> Tiff(bool create);
    // Stores the group under its key, replacing any; NilObjectException for nil.
    virtual void setTiff(const std::shared_ptr<CGIPTiff> &group);
    virtual std::shared_ptr<CGIPIPTC> IPTC(bool create);
    virtual void setIPTC(const std::shared_ptr<CGIPIPTC> &group);
    virtual std::shared_ptr<CGIPEXIF> EXIF(bool create);
    virtual void setEXIF(const std::shared_ptr<CGIPEXIF> &group);
    // Nil when absent.
    virtual std::shared_ptr<CFString> ColorModel();
    virtual std::shared_ptr<CFString> ColorProfile();

    // The EXIF orientation code 1 to 8; 0 when absent.
    qint32 Orientation() const;
    void setOrientation(qint32 orientation);
    qint32 DPIHeight() const;
    void setDPIHeight(qint32 dpi);
    qint32 DPIWidth() const;
    void setDPIWidth(qint32 dpi);
    bool HasAlpha() const;
    void setHasAlpha(bool hasAlpha);
    // The image writer's lossy compression quality, 0 to 1.
    float LosslessQuality() const;
    void setLosslessQuality(float quality);

    // A mutable deep copy of a photo's properties for a new picture made from it: the camera's
    // groups and entries are kept, the entries that describe the photo's own pixel layout (depth,
    // alpha, float samples, pixel size) are dropped. A new empty dictionary when there is nothing
    // to copy.
    static std::shared_ptr<CGImageProperties>
    ForNewPicture(const std::shared_ptr<CGImageProperties> &source);

    // A metadata date text ("2011:05:06 07:08:09", local time) as a date. The six fields are read
    // by position and combined at once, so the result never depends on today's date; a missing or
    // out-of-range field is clamped into its range ("2011:05:06" is that day at 00:00:00).
    // NilObjectException for nil.
    static std::optional<Date> ZvDate(const std::shared_ptr<CFString> &text);
    // A date as a new metadata date text; NilObjectException for nil.
    static std::shared_ptr<CFString> MDDate(const std::optional<Date> &date);
    // A metadata date text in the local display form: the abbreviated date, ", " and the long time.
    // A text whose year reads as 0 (the blank or all-zero date of a camera without a clock) is
    // returned as it came. NilObjectException for nil.
    static QString MetaDateToLocalDate(const std::shared_ptr<CFString> &text);
};
