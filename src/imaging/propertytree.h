#pragma once

#include "os/corefoundation.h"

#include <QStringList>
#include <QVariantMap>

// Converts between the property trees of the metadata reader and writer (QVariant values) and the
// system dictionaries images carry, keeping every value's kind: int is a 32-bit integer number,
// qlonglong a 64-bit one, double a 64-bit float, bool a Boolean, QByteArray data, QString a string,
// QVariantList an array and QVariantMap a nested dictionary.
namespace propertytree {

// A new immutable dictionary with the tree's entries, nested groups immutable too; the caller owns
// it. Values of other kinds are left out.
CFDictionaryRef createDictionary(const QVariantMap &tree);

// A new immutable array of strings; the caller owns it.
CFArrayRef createStringArray(const QStringList &strings);

// The entries of a dictionary (null gives an empty map). Values of kinds the tree has no form for
// (dates, URLs, colours) are left out.
QVariantMap tree(CFDictionaryRef dictionary);

} // namespace propertytree
