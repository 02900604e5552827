#pragma once

#include "imaging/filetype.h"

#include <QString>

#include <memory>
#include <vector>

class CFArray;

// A list of file types made from a list of type identifiers, with their names joined into one
// dialog filter text. The image reader and writer each build one from the types they handle.
class FileTypeSet
{
public:
    FileTypeSet() = default;
    virtual ~FileTypeSet() = default;
    FileTypeSet(const FileTypeSet &) = delete;
    FileTypeSet &operator=(const FileTypeSet &) = delete;

    // The file types in insertion order.
    std::vector<std::shared_ptr<FileType>> item;

    // The names joined into one filter text, each preceded by ";" (";A;B"), registering each type;
    // "" for an empty set. NilObjectException for a nil entry.
    virtual QString All();

    // One file type per identifier of the array, in order, none skipped: creator "????", name the
    // identifier's description, extensions its preferred extension, type its preferred type code
    // (each empty where the identifier has none). Not registered here. NilObjectException for a nil
    // list.
    static std::shared_ptr<FileTypeSet> CreateFromUTIList(const std::shared_ptr<CFArray> &list);
};
