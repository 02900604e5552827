#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// A file type as the dialogs know it: a name, file-name extensions (several joined by ";"), and a
// four-character type and creator code (empty when not given).
//
// Converting a file type to text gives its name and registers it under its current values, once;
// setting any field withdraws that registration, so the next conversion registers the new values.
// Joining with + (a type and a text in either order, or two types) gives the texts joined by ";"
// with every ";;" collapsed, and registers each type involved. The dialogs find a registered type
// by its name; where two registered types share a name, the later registration wins.
//
// Not copyable: a registration belongs to one object. Hold file types by std::shared_ptr.
class FileType
{
public:
    FileType();
    ~FileType();
    FileType(const FileType &) = delete;
    FileType &operator=(const FileType &) = delete;

    QString Name() const { return m_name; }
    QString Extensions() const { return m_extensions; }
    QString MacType() const { return m_macType; }
    QString MacCreator() const { return m_macCreator; }
    void setName(const QString &name);
    void setExtensions(const QString &extensions);
    void setMacType(const QString &macType);
    void setMacCreator(const QString &macCreator);

    // The name; registers the type when it is not registered under its current values.
    QString toString() const;
    operator QString() const { return toString(); }

private:
    void withdraw();

    QString m_name;
    QString m_extensions;
    QString m_macType;
    QString m_macCreator;
    const std::uint64_t m_id;
    mutable bool m_registered = false;
};

QString operator+(const QString &text, const FileType &type);
QString operator+(const FileType &type, const QString &text);
QString operator+(const FileType &a, const FileType &b);

// The registered file types, in registration order. Safe from any thread.
namespace FileTypeRegistry {

// One row of a fixed list of file types: the module property that holds it and its four fields
// ("" where a field is empty).
struct Row
{
    std::shared_ptr<FileType> *property;
    const char *name;
    const char *extensions;
    const char *macType;
    const char *macCreator;
};

// Builds every row in order: a new file type in the row's property (releasing the earlier one), its
// name, extensions, type and creator set in that order, then registered once.
void buildRows(std::span<const Row> rows);
// The rows' file types in order (nil before they are built).
std::vector<std::shared_ptr<FileType>> rowTypes(std::span<const Row> rows);

struct Entry
{
    QString name;
    QString extensions;
    QString macType;
    QString macCreator;
};

// Every registration still in force, oldest first.
std::vector<Entry> registered();
// The latest registration of a name (compared without regard to case); false when there is none.
bool find(const QString &name, Entry *entry);
// Every registration made since start, withdrawn ones included, oldest first (for diagnostics).
std::vector<Entry> history();

// The dialog name filters of a filter text of type names joined by ";" ("JPEG image;TIFF image"):
// one "JPEG image (*.jpg *.jpe *.jpeg)" per registered name, in order; names that are not
// registered, and empty names, are left out. A leading "." of an extension is dropped.
QStringList nameFilters(const QString &filterText);
// The extensions of an Extensions text as dialog patterns ("*.jpg"), in order, without repeats.
QStringList patterns(const QString &extensions);

} // namespace FileTypeRegistry
