#pragma once

#include <link.h>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace common {

// The function symbols of one loaded ELF object, read from the static symbol
// table (.symtab) of its file: unlike the dynamic loader's table, it also names
// the hidden and file-local functions, which is most of an extension module.
// The file is mapped read-only; nothing is allocated. An object whose file
// cannot be read, or that was stripped, has no symbols.
class elf_symbols {
public:
    struct symbol {
        const char* name;
        std::uintptr_t offset;  // of the address from the symbol's start
    };

    // `path` names the object's file, `load_base` is where its ELF header is mapped.
    elf_symbols(const char* path, const void* load_base) noexcept;
    elf_symbols(const elf_symbols&) = delete;
    elf_symbols& operator=(const elf_symbols&) = delete;
    ~elf_symbols();

    // The function that holds the run-time address `address`, if any.
    std::optional<symbol> find(std::uintptr_t address) const noexcept;

private:
    bool read_tables(std::uintptr_t load_base) noexcept;

    const unsigned char* image_ = nullptr;
    std::size_t image_size_ = 0;
    std::uintptr_t load_bias_ = 0;  // run-time address minus the file's virtual address
    const ElfW(Sym)* symbols_ = nullptr;
    std::size_t symbol_count_ = 0;
    const char* names_ = nullptr;
    std::size_t names_size_ = 0;
};

}  // namespace common
