#pragma once

#include <link.h>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace failure {

// The function symbols of one loaded ELF object, read from the static symbol
// table (.symtab) of its file: unlike the dynamic loader's table, it also names
// the hidden and file-local functions, which is most of an extension module.
//
// The file is read by position (pread), a few headers when the table is made
// and the symbol table in small pieces at each lookup: nothing is mapped and
// nothing allocated, so it also works when the address space or the heap is
// exhausted, as on the out-of-memory path. An object whose file cannot be
// read, or that was stripped, has no symbols.
class elf_symbols {
public:
    // Longer names are cut to this many bytes less one.
    static constexpr std::size_t name_capacity = 1024;

    struct symbol {
        const char* name;       // valid until the next find() or the table's end
        std::uintptr_t offset;  // of the address from the symbol's start
    };

    // `path` names the object's file, `load_base` is where its ELF header is mapped.
    elf_symbols(const char* path, const void* load_base) noexcept;
    elf_symbols(const elf_symbols&) = delete;
    elf_symbols& operator=(const elf_symbols&) = delete;
    ~elf_symbols();

    // The function that holds the run-time address `address`, if any.
    std::optional<symbol> find(std::uintptr_t address) noexcept;

private:
    bool read_tables(std::uintptr_t load_base) noexcept;
    // Exactly `size` bytes at `offset` of the file, or false.
    bool read_at(void* into, std::size_t size, std::uint64_t offset) const noexcept;
    const char* read_name(std::uint64_t name_offset) noexcept;

    int descriptor_ = -1;
    std::uint64_t file_size_ = 0;
    std::uintptr_t load_bias_ = 0;  // run-time address minus the file's virtual address
    std::uint64_t symbols_offset_ = 0;
    std::uint64_t symbol_count_ = 0;
    std::uint64_t names_offset_ = 0;
    std::uint64_t names_size_ = 0;
    char name_[name_capacity];
};

}  // namespace failure
