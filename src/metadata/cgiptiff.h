#pragma once

#include "framework/date.h"
#include "platform/cfdictionary.h"

#include <QString>

#include <optional>

// The TIFF group of an image's property dictionary ("{TIFF}"): device and software facts as typed
// fields, and the display form of its resolution unit, orientation, date, compression and
// photometric interpretation. Handed out by CGImageProperties::Tiff over the very dictionary the
// parent holds. Absent fields read as "", 0 or nil; setters need a mutable group.
class CGIPTiff : public CFDictionary
{
public:
    using CFDictionary::CFDictionary;

    // Gives display labels and texts to the five coded keys (letter case of the key ignored). Every
    // other value, a value of another kind than the key's (a text under a numeric key, a number
    // under the date) and a code without a text are shown as their native value; nothing here
    // raises for a bad value.
    bool MakeReadable(std::shared_ptr<CFString> &key, Variant &value) override;

    QString Software() const;
    void setSoftware(const QString &text);
    QString HostComputer() const;
    void setHostComputer(const QString &text);
    qint32 Compression() const;
    void setCompression(qint32 code);
    QString ImageDescription() const;
    void setImageDescription(const QString &text);
    QString Artist() const;
    void setArtist(const QString &text);
    QString Copyright() const;
    void setCopyright(const QString &text);
    QString DocumentName() const;
    void setDocumentName(const QString &text);
    // Nil when absent; setting nil raises NilObjectException and stores nothing.
    std::optional<Date> DateTimeModified() const;
    void setDateTimeModified(const std::optional<Date> &date);
    QString Make() const;
    void setMake(const QString &text);
    QString Model() const;
    void setModel(const QString &text);
    qint32 Orientation() const;
    void setOrientation(qint32 code);
};
