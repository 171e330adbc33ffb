/*
 * Finds the function around a run-time address by reading an ELF file piece by piece. The
 * constructor opens the file, notes its size and has the headers checked, which yields the load
 * bias and the places of the symbol and name tables. A lookup then scans the symbols and copies
 * the matching name into a member buffer. Every read goes through one bounds-checked helper, and a
 * failed set-up leaves a symbol count of zero, so lookups find nothing.
 */
#include "failure/elf_symbols.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace failure {
namespace {

constexpr unsigned char native_class = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;

// Symbols read per positioned read while a lookup scans the table.
constexpr std::size_t symbols_per_read = 128;

}  // namespace

elf_symbols::elf_symbols(const char* path, const void* load_base) noexcept {
    descriptor_ = ::open(path, O_RDONLY | O_CLOEXEC);
    // The count is still zero here and the destructor skips a negative descriptor.
    if (descriptor_ < 0) return;
    struct stat status {};
    if (::fstat(descriptor_, &status) == 0 && status.st_size > 0) {
        file_size_ = static_cast<std::uint64_t>(status.st_size);
    }
    // read_tables can fail after it has set the count, when the string table lacks its final NUL,
    // so the count is cleared here.
    if (!read_tables(reinterpret_cast<std::uintptr_t>(load_base))) symbol_count_ = 0;
}

elf_symbols::~elf_symbols() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

bool elf_symbols::read_at(void* into, std::size_t size, std::uint64_t offset) const noexcept {
    // Compared by subtraction because offset + size could wrap. In a file of 1000 bytes, 200 bytes
    // at offset 900 are refused, as only 100 remain.
    if (offset > file_size_ || size > file_size_ - offset) return false;
    auto* bytes = static_cast<char*>(into);
    while (size != 0) {
        const ssize_t got = ::pread(descriptor_, bytes, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        // Zero means the file ended early, for instance because it shrank after its size was
        // taken.
        if (got <= 0) return false;
        bytes += got;
        size -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

// Checks every offset against the file's size: the file is only trusted to be ELF.
bool elf_symbols::read_tables(std::uintptr_t load_base) noexcept {
    ElfW(Ehdr) header;
    if (!read_at(&header, sizeof header, 0)) return false;
    // The ElfW types have the layout of this process, so a file of the other class would be
    // misread.
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != native_class) return false;
    // Header tables where the format puts them: aligned for their entries.
    if (header.e_phentsize != sizeof(ElfW(Phdr)) || header.e_phoff % alignof(ElfW(Phdr)) != 0 ||
        header.e_shentsize != sizeof(ElfW(Shdr)) || header.e_shoff % alignof(ElfW(Shdr)) != 0) {
        return false;
    }
    // The load bias follows from the first loadable segment, which is mapped at load_base.
    const std::uintptr_t page = static_cast<std::uintptr_t>(::getpagesize());
    bool found_load_segment = false;
    for (std::size_t i = 0; i < header.e_phnum && !found_load_segment; ++i) {
        ElfW(Phdr) segment;
        if (!read_at(&segment, sizeof segment, header.e_phoff + i * sizeof segment)) return false;
        if (segment.p_type != PT_LOAD) continue;
        // The segment is mapped from the page boundary below p_vaddr: with 4096-byte pages,
        // p_vaddr 0x1234 and load_base 0x5000 give a bias of 0x5000 - 0x1000 = 0x4000.
        load_bias_ = load_base - (segment.p_vaddr & ~(page - 1));
        found_load_segment = true;
    }
    if (!found_load_segment) return false;

    for (std::size_t i = 0; i < header.e_shnum; ++i) {
        ElfW(Shdr) table;
        if (!read_at(&table, sizeof table, header.e_shoff + i * sizeof table)) return false;
        if (table.sh_type != SHT_SYMTAB || table.sh_link >= header.e_shnum) continue;
        // For a symbol table, sh_link is the section index of the string table that holds its
        // names.
        ElfW(Shdr) strings;
        if (!read_at(&strings, sizeof strings, header.e_shoff + table.sh_link * sizeof strings)) return false;
        if (table.sh_entsize != sizeof(ElfW(Sym)) || table.sh_offset % alignof(ElfW(Sym)) != 0 ||
            table.sh_offset > file_size_ || table.sh_size > file_size_ - table.sh_offset ||
            strings.sh_offset > file_size_ || strings.sh_size > file_size_ - strings.sh_offset) {
            return false;
        }
        symbols_offset_ = table.sh_offset;
        symbol_count_ = table.sh_size / sizeof(ElfW(Sym));
        names_offset_ = strings.sh_offset;
        names_size_ = strings.sh_size;
        // Every name inside a string table that ends with a NUL is terminated.
        char last = 1;
        return names_size_ != 0 && read_at(&last, 1, names_offset_ + names_size_ - 1) && last == '\0';
    }
    return false;
}

const char* elf_symbols::read_name(std::uint64_t name_offset) noexcept {
    if (name_offset >= names_size_) return nullptr;
    // Leaves one byte for the NUL and stays inside the table: at offset 90 of a 100-byte table, 10
    // bytes are read.
    const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(name_capacity - 1, names_size_ - name_offset));
    if (!read_at(name_, size, names_offset_ + name_offset)) return nullptr;
    name_[size] = '\0';  // ends a name that was cut; a whole one ends before
    return name_;
}

std::optional<elf_symbols::symbol> elf_symbols::find(std::uintptr_t address) noexcept {
    const std::uintptr_t file_address = address - load_bias_;
    // A fixed stack buffer, refilled for each piece; 300 symbols are read as 128, 128 and 44.
    ElfW(Sym) symbols[symbols_per_read];
    for (std::uint64_t first = 0; first < symbol_count_; first += symbols_per_read) {
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(symbols_per_read, symbol_count_ - first));
        if (!read_at(symbols, count * sizeof(ElfW(Sym)), symbols_offset_ + first * sizeof(ElfW(Sym)))) break;
        for (std::size_t i = 0; i < count; ++i) {
            const ElfW(Sym)& entry = symbols[i];
            // The low four bits of st_info are the symbol type in both ELF classes.
            if ((entry.st_info & 0xf) != STT_FUNC || entry.st_shndx == SHN_UNDEF) continue;
            // The range is half open: a function at 0x100 of size 0x20 holds 0x100 to 0x11f. A
            // symbol of size zero matches nothing.
            if (file_address < entry.st_value || file_address - entry.st_value >= entry.st_size) continue;
            const char* name = read_name(entry.st_name);
            // The first matching symbol decides; if its name cannot be read, no later one is
            // tried.
            if (name == nullptr) return std::nullopt;
            return symbol{name, file_address - entry.st_value};
        }
    }
    return std::nullopt;
}

}  // namespace failure
