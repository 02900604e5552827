#pragma once

#include "framework/date.h"
#include "platform/cfdictionary.h"

#include <QString>

#include <memory>
#include <optional>

class Collection;

// The IPTC group of an image's property dictionary ("{IPTC}"): creator, caption, keywords, date
// and star rating as typed fields. Absent texts read as "", the rating as 0, lists and the date as
// nil.
class CGIPIPTC : public CFDictionary
{
public:
    using CFDictionary::CFDictionary;

    // Entries keep their keys and are shown as their native values, untranslated (keywords as
    // their texts joined by ", ").
    bool MakeReadable(std::shared_ptr<CFString> &key, Variant &value) override;

    QString ObjectName() const;
    void setObjectName(const QString &text);
    std::optional<Date> DateCreated() const;
    // NilObjectException for nil, storing nothing.
    void setDateCreated(const std::optional<Date> &date);
    QString Source() const;
    void setSource(const QString &text);
    // Lists come back as new collections of native values (first item at 1). Setting nil stores
    // an empty list, which then reads back as an empty collection.
    std::shared_ptr<Collection> ByLine() const;
    void setByLine(const std::shared_ptr<Collection> &items);
    // The copyright notice.
    QString Copyright() const;
    void setCopyright(const QString &text);
    std::shared_ptr<Collection> Contact() const;
    void setContact(const std::shared_ptr<Collection> &items);
    QString CaptionAbstract() const;
    void setCaptionAbstract(const QString &text);
    std::shared_ptr<Collection> SubjectReference() const;
    void setSubjectReference(const std::shared_ptr<Collection> &items);
    std::shared_ptr<Collection> Keywords() const;
    void setKeywords(const std::shared_ptr<Collection> &items);
    // The object attribute reference.
    QString AttributeReference() const;
    void setAttributeReference(const QString &text);
    QString ObjectTypeReference() const;
    void setObjectTypeReference(const QString &text);
    qint32 StarRating() const;
    void setStarRating(qint32 stars);
    QString OriginatingProgram() const;
    void setOriginatingProgram(const QString &text);
    // The content location name.
    QString ContentLocation() const;
    void setContentLocation(const QString &text);
};
