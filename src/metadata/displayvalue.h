#pragma once

#include "displaytables.h"

#include "framework/variant.h"

#include <memory>
#include <span>

class CFString;

namespace metadata {

// The display form of one entry of a group by the group's table: the value (a wrapper, as the
// dictionary hands it over) becomes its native value; then, when the key (letter case ignored)
// has a row, the key becomes the row's label and the value its display text. A value of another
// kind than the row expects stays as it came, in its native form: nothing here raises for a bad
// value. NilObjectException for a nil key.
void applyDisplayTable(std::span<const KeyRow> table, std::shared_ptr<CFString> &key,
                       Variant &value);

} // namespace metadata
