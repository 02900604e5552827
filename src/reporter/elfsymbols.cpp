/*
 * Reads ELF image files with pread() into fixed buffers on the stack to find the function symbol
 * covering an address and the image's GNU build identifier. readHeader() checks the file before
 * any other read. loadBias() turns a run-time address into the file's own virtual address.
 * symbolize() searches the full symbol table, then the dynamic one. buildId() walks the note
 * segments. Each public function opens and closes its own descriptor, so calls share no state.
 */
#include "elfsymbols.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <initializer_list>

namespace reporter::crash {

namespace {

// Loops until all size bytes are in, retrying on EINTR; end of file (n == 0) or any other error
// gives false, so a partly filled struct is never used.
bool readAt(int fd, void *to, size_t size, off_t offset)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n =
            ::pread(fd, static_cast<char *>(to) + done, size - done, offset + off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// The difference between an address of the image and the image file's virtual addresses.
bool loadBias(int fd, const ElfW(Ehdr) & header, uintptr_t base, uintptr_t *bias)
{
    // Images that are not ET_DYN run at the addresses they were linked for, so their bias is 0.
    if (header.e_type != ET_DYN) {
        *bias = 0;
        return true;
    }
    for (int i = 0; i < header.e_phnum; ++i) {
        ElfW(Phdr) segment;
        if (!readAt(fd,
                    &segment,
                    sizeof segment,
                    off_t(header.e_phoff + size_t(i) * header.e_phentsize)))
            return false;
        // Only the first PT_LOAD counts: with base 0x7f1200000000, p_vaddr 0 and p_align 0x1000,
        // bias is 0x7f1200000000, and address 0x7f1200001234 becomes 0x1234. A p_align of 0 leaves
        // p_vaddr unrounded.
        if (segment.p_type == PT_LOAD) {
            *bias =
                base - (segment.p_vaddr & ~uintptr_t(segment.p_align ? segment.p_align - 1 : 0));
            return true;
        }
    }
    return false;
}

bool readHeader(int fd, ElfW(Ehdr) * header)
{
    // The class check keeps a 32-bit file in a 64-bit process (or the reverse) from being read
    // through the wrong ElfW structs.
    return readAt(fd, header, sizeof *header, 0) &&
           std::memcmp(header->e_ident, ELFMAG, SELFMAG) == 0 &&
           header->e_ident[EI_CLASS] == (sizeof(void *) == 8 ? ELFCLASS64 : ELFCLASS32);
}

} // namespace

bool symbolize(const Mapping &image, uintptr_t base, uintptr_t address, char *name, size_t nameSize,
               uintptr_t *offset)
{
    const int fd = ::open(image.path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool found = false;
    ElfW(Ehdr) header;
    uintptr_t bias = 0;
    if (readHeader(fd, &header) && loadBias(fd, header, base, &bias)) {
        // target is in the file's address space, the space that st_value uses.
        const uintptr_t target = address - bias;
        // The full symbol table when the image still has one, else the dynamic one.
        for (const ElfW(Word) wanted : {ElfW(Word)(SHT_SYMTAB), ElfW(Word)(SHT_DYNSYM)}) {
            for (int s = 0; s < header.e_shnum && !found; ++s) {
                ElfW(Shdr) table;
                if (!readAt(fd,
                            &table,
                            sizeof table,
                            off_t(header.e_shoff + size_t(s) * header.e_shentsize)))
                    break;
                // The entry size must match so that the table can be read as an array of
                // ElfW(Sym).
                if (table.sh_type != wanted || table.sh_entsize != sizeof(ElfW(Sym)))
                    continue;
                // A symbol table's sh_link is the index of its string table section.
                ElfW(Shdr) strings;
                if (!readAt(fd,
                            &strings,
                            sizeof strings,
                            off_t(header.e_shoff + size_t(table.sh_link) * header.e_shentsize)))
                    break;
                const size_t count = table.sh_size / sizeof(ElfW(Sym));
                ElfW(Sym) symbols[128];
                // Reads 128 entries at a time into the stack buffer: 300 symbols take chunks of
                // 128, 128 and 44.
                for (size_t first = 0; first < count && !found; first += 128) {
                    const size_t n = std::min<size_t>(128, count - first);
                    if (!readAt(fd,
                                symbols,
                                n * sizeof(ElfW(Sym)),
                                off_t(table.sh_offset + first * sizeof(ElfW(Sym)))))
                        break;
                    for (size_t i = 0; i < n; ++i) {
                        const ElfW(Sym) &sym = symbols[i];
                        const int type = ELF64_ST_TYPE(sym.st_info);
                        // Symbols with no value or no size give no range to test, so they are
                        // skipped.
                        if ((type != STT_FUNC && type != STT_GNU_IFUNC) || sym.st_value == 0 ||
                            sym.st_size == 0)
                            continue;
                        if (target < sym.st_value || target >= sym.st_value + sym.st_size)
                            continue;
                        // The name is read straight from the string table; a read failure or an
                        // empty name leaves found false, and the search goes on with the next
                        // chunk.
                        const ssize_t got =
                            ::pread(fd, name, nameSize - 1, off_t(strings.sh_offset + sym.st_name));
                        name[got > 0 ? size_t(got) : 0] = 0;
                        *offset = target - sym.st_value;
                        found = name[0] != 0;
                        break;
                    }
                }
            }
            // A match in the full table means the dynamic table is not searched.
            if (found)
                break;
        }
    }
    ::close(fd);
    return found;
}

void buildId(const char *path, char *out, size_t size)
{
    // out stays "" on every failure path; size must be at least 1.
    out[0] = 0;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ElfW(Ehdr) header;
    if (readHeader(fd, &header)) {
        for (int i = 0; i < header.e_phnum && !out[0]; ++i) {
            ElfW(Phdr) segment;
            if (!readAt(fd,
                        &segment,
                        sizeof segment,
                        off_t(header.e_phoff + size_t(i) * header.e_phentsize)))
                break;
            if (segment.p_type != PT_NOTE)
                continue;
            unsigned char notes[1024];
            // Only the first 1024 bytes of a note segment are searched.
            const size_t n = std::min<size_t>(sizeof notes, segment.p_filesz);
            if (!readAt(fd, notes, n, off_t(segment.p_offset)))
                break;
            size_t at = 0;
            while (at + sizeof(ElfW(Nhdr)) <= n) {
                ElfW(Nhdr) note;
                std::memcpy(&note, notes + at, sizeof note);
                const size_t nameAt = at + sizeof note;
                // The name and the descriptor are each padded to 4 bytes: the 12-byte header and
                // "GNU\0" put the descriptor 16 bytes past the note's start.
                const size_t descAt = nameAt + ((note.n_namesz + 3) & ~3u);
                // A note running past the bytes read ends the scan of this segment.
                if (descAt + note.n_descsz > n)
                    break;
                if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 &&
                    std::memcmp(notes + nameAt, "GNU", 4) == 0) {
                    size_t k = 0;
                    // k + 2 < size keeps room for the terminator: a 20-byte identifier needs 41
                    // bytes, and a smaller buffer gets only whole bytes.
                    for (size_t b = 0; b < note.n_descsz && k + 2 < size; ++b) {
                        out[k++] = "0123456789abcdef"[notes[descAt + b] >> 4];
                        out[k++] = "0123456789abcdef"[notes[descAt + b] & 15];
                    }
                    out[k] = 0;
                    break;
                }
                // Moves to the next note past the padded descriptor.
                at = descAt + ((note.n_descsz + 3) & ~3u);
            }
        }
    }
    ::close(fd);
}

} // namespace reporter::crash
