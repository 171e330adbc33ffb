/*
 * Finds the function containing a run-time address by searching the symbol table in the object's
 * file. The constructor maps the file, and read_tables validates it and records the load bias and
 * where symbols and names lie; find then converts the address and scans the symbols in order. If
 * any step fails, the object stays empty and find returns nothing.
 */
#include "common/elf_symbols.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace common {
namespace {

// The ElfW types have the layout of the running process, so a file of the other class cannot be
// read through them.
constexpr unsigned char native_class = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;

}  // namespace

elf_symbols::elf_symbols(const char* path, const void* load_base) noexcept {
    const int descriptor = ::open(path, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return;
    struct stat status {};
    // mmap refuses a length of zero, so an empty file is left unmapped.
    if (::fstat(descriptor, &status) == 0 && status.st_size > 0) {
        void* image = ::mmap(nullptr, static_cast<std::size_t>(status.st_size), PROT_READ, MAP_PRIVATE, descriptor, 0);
        if (image != MAP_FAILED) {
            image_ = static_cast<const unsigned char*>(image);
            image_size_ = static_cast<std::size_t>(status.st_size);
        }
    }
    ::close(descriptor);
    // The mapping stays valid after the descriptor is closed. On failure both pointers are
    // cleared: image_ so that the destructor does not unmap again, symbols_ because read_tables
    // may have set it before its last check failed.
    if (image_ != nullptr && !read_tables(reinterpret_cast<std::uintptr_t>(load_base))) {
        ::munmap(const_cast<unsigned char*>(image_), image_size_);
        image_ = nullptr;
        symbols_ = nullptr;
    }
}

elf_symbols::~elf_symbols() {
    if (image_ != nullptr) ::munmap(const_cast<unsigned char*>(image_), image_size_);
}

// Checks every offset against the file's size: the file is only trusted to be ELF.
bool elf_symbols::read_tables(std::uintptr_t load_base) noexcept {
    if (image_size_ < sizeof(ElfW(Ehdr))) return false;
    const auto& header = *reinterpret_cast<const ElfW(Ehdr)*>(image_);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != native_class) return false;
    // In bounds and aligned for the table read there (the image itself is page aligned).
    const auto fits = [this](std::uint64_t offset, std::uint64_t size, std::size_t alignment) {
        // Comparing size with the space left after offset avoids the sum offset + size, which
        // could wrap and seem to fit.
        return offset <= image_size_ && size <= image_size_ - offset && offset % alignment == 0;
    };
    if (header.e_phentsize != sizeof(ElfW(Phdr)) ||
        !fits(header.e_phoff, header.e_phnum * sizeof(ElfW(Phdr)), alignof(ElfW(Phdr)))) {
        return false;
    }
    if (header.e_shentsize != sizeof(ElfW(Shdr)) ||
        !fits(header.e_shoff, header.e_shnum * sizeof(ElfW(Shdr)), alignof(ElfW(Shdr)))) {
        return false;
    }
    // The load bias follows from the first loadable segment, which is mapped at load_base.
    const auto* segments = reinterpret_cast<const ElfW(Phdr)*>(image_ + header.e_phoff);
    const std::uintptr_t page = static_cast<std::uintptr_t>(::getpagesize());
    bool found_load_segment = false;
    for (std::size_t i = 0; i < header.e_phnum && !found_load_segment; ++i) {
        if (segments[i].p_type != PT_LOAD) continue;
        // Segments are mapped from page boundaries, so the address is rounded down first. With
        // 4096-byte pages, p_vaddr 0x1234 rounds to 0x1000, and a load_base of 0x555000 gives a
        // bias of 0x554000.
        load_bias_ = load_base - (segments[i].p_vaddr & ~(page - 1));
        found_load_segment = true;
    }
    if (!found_load_segment) return false;

    const auto* sections = reinterpret_cast<const ElfW(Shdr)*>(image_ + header.e_shoff);
    for (std::size_t i = 0; i < header.e_shnum; ++i) {
        const ElfW(Shdr)& table = sections[i];
        // sh_link is the index of the symbol table's string table, so it must be in range before
        // it is used below.
        if (table.sh_type != SHT_SYMTAB || table.sh_link >= header.e_shnum) continue;
        const ElfW(Shdr)& strings = sections[table.sh_link];
        if (table.sh_entsize != sizeof(ElfW(Sym)) || !fits(table.sh_offset, table.sh_size, alignof(ElfW(Sym))) ||
            !fits(strings.sh_offset, strings.sh_size, 1)) {
            return false;
        }
        symbols_ = reinterpret_cast<const ElfW(Sym)*>(image_ + table.sh_offset);
        symbol_count_ = table.sh_size / sizeof(ElfW(Sym));
        names_ = reinterpret_cast<const char*>(image_ + strings.sh_offset);
        // The final NUL lets find return a plain C string after checking only where the name
        // starts.
        names_size_ = strings.sh_size;
        // Every name inside a string table that ends with a NUL is terminated.
        return names_size_ != 0 && names_[names_size_ - 1] == '\0';
    }
    return false;
}

std::optional<elf_symbols::symbol> elf_symbols::find(std::uintptr_t address) const noexcept {
    if (symbols_ == nullptr) return std::nullopt;
    const std::uintptr_t file_address = address - load_bias_;
    for (std::size_t i = 0; i < symbol_count_; ++i) {
        const ElfW(Sym)& entry = symbols_[i];
        // The low four bits of st_info are the symbol type in both ELF classes.
        if ((entry.st_info & 0xf) != STT_FUNC || entry.st_shndx == SHN_UNDEF) continue;
        // The first test keeps the subtraction from wrapping. A function at 0x1000 of size 0x20
        // holds 0x101f but not 0x1020, and a symbol of size 0 matches nothing.
        if (file_address < entry.st_value || file_address - entry.st_value >= entry.st_size) continue;
        if (entry.st_name >= names_size_) return std::nullopt;
        // The name points into the mapped file, so it is valid only while this object lives.
        return symbol{names_ + entry.st_name, file_address - entry.st_value};
    }
    return std::nullopt;
}

}  // namespace common
