#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace failure {

// Formats report text in a buffer on the stack and writes it straight to a file
// descriptor (standard error for every report), never through stdio and never
// allocating. A text of up to `capacity` bytes goes out in one write, so it
// cannot be split by other writers; a longer one goes out in pieces of at most
// `capacity` bytes with the same content.
//
// Write errors never escape: an interrupted write is repeated, a closed
// descriptor (EBADF) counts as written, and any other error drops the rest of
// the text silently.
class report_writer {
public:
    static constexpr std::size_t capacity = 512;

    explicit report_writer(int descriptor = 2) noexcept : descriptor_(descriptor) {}
    report_writer(const report_writer&) = delete;
    report_writer& operator=(const report_writer&) = delete;
    ~report_writer() { flush(); }

    void append(std::string_view text) noexcept;
    void append_decimal(std::uint64_t value) noexcept;
    // Lower-case hexadecimal with the "0x" prefix, padded with zeros to `min_digits`.
    void append_hex(std::uintptr_t value, int min_digits = 1) noexcept;

    // Writes what the buffer holds; the writer can be used on afterwards.
    void flush() noexcept;

private:
    void write_piece(const char* data, std::size_t size) noexcept;

    int descriptor_;
    bool dropped_ = false;
    std::size_t used_ = 0;
    char buffer_[capacity];
};

}  // namespace failure
