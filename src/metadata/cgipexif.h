#pragma once

#include "framework/date.h"
#include "platform/cfdictionary.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The EXIF group of an image's property dictionary ("{Exif}"), also used for the auxiliary EXIF
// group ("{ExifAux}"): camera settings as typed fields and the display labels and texts of the
// file information panel.
//
// Getters never raise for an absent key or a value of another kind: they give "", 0 or nil.
// Setters need a mutable group (one CGImageProperties::EXIF(true) made, or one of a deep mutable
// clone); on an immutable group they store nothing.
class CGIPEXIF : public CFDictionary
{
public:
    using CFDictionary::CFDictionary;

    // Turns the value into its native form, then, for the keys of the display table (letter case
    // ignored), gives the label and the display text: coded values by their tables, exposure times
    // below a second as "1/N", flash bits spelled out, ISO as its first speed, dates in the local
    // form. A value of another kind than the key expects (a text under a coded key, a number where
    // a list belongs) stays as it came; an exposure time of 0 or less stays a number; an empty ISO
    // list gives the empty text. Nothing here raises for a bad value.
    bool MakeReadable(std::shared_ptr<CFString> &key, Variant &value) override;

    // The maker note's bytes exactly as stored (zero bytes included). Setting empty bytes removes
    // the entry.
    QByteArray MakerNote() const;
    void setMakerNote(const QByteArray &bytes);
    QByteArray DeviceSettingDescription() const;
    void setDeviceSettingDescription(const QByteArray &bytes);
    QString UserComment() const;
    void setUserComment(const QString &text);
    // The first ISO speed of the list; 0 when there is none.
    qint32 ISO() const;
    // Seconds.
    float ExposureTime() const;
    float FNumber() const;
    // The stored APEX values, not converted.
    float ShutterSpeed() const;
    float Aperture() const;
    // Exposure values.
    float ExposureBias() const;
    // Millimetres; stored as a 32-bit float.
    float FocalLengthIn35mm() const;
    void setFocalLengthIn35mm(float millimetres);
    float FocalLength() const;
    // Nil when absent; setting nil raises NilObjectException and stores nothing.
    std::optional<Date> OriginalDate() const;
    void setOriginalDate(const std::optional<Date> &date);
};
