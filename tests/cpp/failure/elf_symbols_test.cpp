// The symbol reader of stack traces: names file-local functions from the
// static symbol table, and gives nothing, without failing, for files it cannot use.
#include "failure/elf_symbols.hpp"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// File-local, so only the static symbol table names it.
[[gnu::noinline]] int file_local_function(int value) {
    // The volatile asm counts as a side effect, so calls cannot be dropped as pure; noinline keeps
    // the body apart, at an address of its own to look up.
    asm volatile("" ::: "memory");
    return value * 3 + 1;
}

// Where the running program's ELF header is mapped.
const void* program_base() {
    // dladdr returns 0 on failure, hence the check against 0; dli_fbase is the load address of the
    // object that contains the function.
    Dl_info info{};
    EXPECT_NE(dladdr(reinterpret_cast<void*>(&file_local_function), &info), 0);
    return info.dli_fbase;
}

std::uintptr_t address_of_function() { return reinterpret_cast<std::uintptr_t>(&file_local_function); }

std::vector<char> file_bytes(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A temporary file with `bytes`, removed at the end of the test.
class temporary_file {
public:
    explicit temporary_file(const std::vector<char>& bytes) {
        // mkstemp replaces the six X characters in place, so this must be a writable array and
        // path_ can be set only after the call.
        char pattern[] = "/tmp/elf_symbols_test_XXXXXX";
        const int descriptor = ::mkstemp(pattern);
        EXPECT_GE(descriptor, 0);
        path_ = pattern;
        std::size_t written = 0;
        // write may take fewer bytes than asked, so each round goes on from the count so far. An
        // error ends the loop, and the size check after it reports the shortfall.
        while (written < bytes.size()) {
            const ssize_t got = ::write(descriptor, bytes.data() + written, bytes.size() - written);
            if (got <= 0) break;
            written += static_cast<std::size_t>(got);
        }
        EXPECT_EQ(written, bytes.size());
        ::close(descriptor);
    }
    ~temporary_file() { ::unlink(path_.c_str()); }
    const char* path() const { return path_.c_str(); }

private:
    std::string path_;
};

TEST(ElfSymbols, NamesAFileLocalFunctionOfTheRunningProgram) {
    EXPECT_EQ(file_local_function(2), 7);
    failure::elf_symbols table("/proc/self/exe", program_base());
    // Offset 0 is the function's first byte and offset 1 lies inside it; both must give the same
    // name, with found->offset telling them apart.
    for (const std::uintptr_t offset : {std::uintptr_t{0}, std::uintptr_t{1}}) {
        const auto found = table.find(address_of_function() + offset);
        ASSERT_TRUE(found.has_value()) << offset;
        // A substring is enough, because the mangled and the demangled name both contain the
        // identifier.
        EXPECT_NE(std::strstr(found->name, "file_local_function"), nullptr) << found->name;
        EXPECT_EQ(found->offset, offset);
    }
    // An address inside the object but in no function.
    static const int data_object = 5;
    EXPECT_FALSE(table.find(reinterpret_cast<std::uintptr_t>(&data_object)).has_value());
}

TEST(ElfSymbols, FilesItCannotUseGiveNoSymbols) {
    const std::vector<char> program = file_bytes("/proc/self/exe");
    // The header is read in place from this buffer, so the file has to be longer than one header.
    ASSERT_GT(program.size(), sizeof(ElfW(Ehdr)));
    const auto& header = *reinterpret_cast<const ElfW(Ehdr)*>(program.data());

    std::vector<char> header_only(program.begin(), program.begin() + sizeof(ElfW(Ehdr)));
    // The copy ends exactly where the section header table would begin, so e_shoff is in the
    // header but points at the end of the file.
    std::vector<char> cut_before_section_headers(program.begin(), program.begin() + header.e_shoff);
    std::vector<char> without_section_headers = program;  // as a stripped file without sections
    reinterpret_cast<ElfW(Ehdr)*>(without_section_headers.data())->e_shnum = 0;
    std::vector<char> misaligned_section_headers = program;
    reinterpret_cast<ElfW(Ehdr)*>(misaligned_section_headers.data())->e_shoff += 1;
    const std::string text = "not an ELF file at all, only text\n";

    const std::vector<char> cases[] = {
        {},
        {text.begin(), text.end()},
        header_only,
        cut_before_section_headers,
        without_section_headers,
        misaligned_section_headers,
    };
    // The true load address is used with each file, so the file's content alone decides that
    // nothing is found.
    const void* base = program_base();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const temporary_file file(cases[i]);
        failure::elf_symbols table(file.path(), base);
        EXPECT_FALSE(table.find(address_of_function()).has_value()) << "case " << i;
    }
    // A path that cannot be opened acts like an unusable file: construction succeeds and find
    // gives nothing.
    failure::elf_symbols missing("/nonexistent/elf_symbols_test", base);
    EXPECT_FALSE(missing.find(address_of_function()).has_value());
}

}  // namespace
