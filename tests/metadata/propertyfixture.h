#pragma once

#include "platform/cfdictionary.h"

#include <gtest/gtest.h>

#include <QString>
#include <QVariantMap>

#include <memory>
#include <ostream>

// Property dictionaries for the metadata tests, written as QVariantMaps (the shape the image
// reader's metadata layer produces): nested maps are groups, lists arrays, int a 32-bit integer
// number, float a 32-bit float, double a 64-bit float, QByteArray data.
namespace propertyfixture {

// A new dictionary whose every level is mutable, as a deep mutable clone gives.
std::shared_ptr<CFDictionary> mutableDictionary(const QVariantMap &entries);
// A new dictionary immutable at every level, as the image reader hands it out.
std::shared_ptr<CFDictionary> immutableDictionary(const QVariantMap &entries);

// The same dictionary seen through another wrapper class (a group or the property dictionary).
template<class T> std::shared_ptr<T> as(const std::shared_ptr<CFDictionary> &dictionary)
{
    return std::make_shared<T>(dictionary->Handle(), true);
}

std::shared_ptr<CFString> key(const QString &text);

// The stored object under a key, borrowed; nullptr when absent.
CFTypeRef stored(const CFDictionary &dictionary, const QString &keyText);
// The system number type of the number under a key (3 = 32-bit integer, 5 = 32-bit float, 6 =
// 64-bit float); -1 when the entry is no number.
long storedNumberType(const CFDictionary &dictionary, const QString &keyText);

// The label and text the readable view gives the entry under a key.
struct Readable
{
    QString label;
    QString text;
};
Readable readable(CFDictionary &dictionary, const QString &keyText);

// One entry shown alone in a group: the stored value under the key, and the label and text the
// readable view gives it. A null text stands for the text the table test passes for it.
struct ReadableCase
{
    const char *key;
    QVariant stored;
    const char *label;
    const char *text;
};

// Stores each case's entry alone in a new group of class T and checks its label and text.
template<class T, size_t N>
void expectReadable(const ReadableCase (&cases)[N], const QString &textForNull = QString())
{
    for (const ReadableCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " = " << c.stored.toString().toStdString());
        const auto group = as<T>(mutableDictionary({{QString::fromLatin1(c.key), c.stored}}));
        Readable shown;
        ASSERT_NO_THROW(shown = readable(*group, QString::fromLatin1(c.key)));
        EXPECT_EQ(shown.label, QString::fromUtf8(c.label));
        EXPECT_EQ(shown.text, c.text ? QString::fromUtf8(c.text) : textForNull);
    }
}

} // namespace propertyfixture

// Readable failure messages for texts.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
