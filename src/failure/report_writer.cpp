/*
 * Gathers text in a fixed buffer and passes it to write(2) when full or flushed. The number
 * formatters fill a local array from its end backwards and hand the digits to append. Once
 * dropped_ is set, later flushes only empty the buffer.
 */
#include "failure/report_writer.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace failure {

void report_writer::append(std::string_view text) noexcept {
    while (!text.empty()) {
        // Flushing waits until more text meets a full buffer, so exactly 512 bytes still leave in
        // one write.
        if (used_ == capacity) flush();
        const std::size_t taken = std::min(text.size(), capacity - used_);
        std::memcpy(buffer_ + used_, text.data(), taken);
        used_ += taken;
        text.remove_prefix(taken);
    }
}

void report_writer::append_decimal(std::uint64_t value) noexcept {
    // Fits the 20 digits of 18446744073709551615, the largest value; 42 fills digits[19], then
    // digits[18].
    char digits[20];
    std::size_t count = 0;
    do {
        digits[sizeof digits - ++count] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    append({digits + sizeof digits - count, count});
}

void report_writer::append_hex(std::uintptr_t value, int min_digits) noexcept {
    constexpr std::size_t max_digits = 2 * sizeof value;
    char digits[max_digits];
    std::size_t count = 0;
    do {
        digits[max_digits - ++count] = "0123456789abcdef"[value & 0xf];
        value >>= 4;
    } while (value != 0);
    // With min_digits 4, 0x2a becomes 0x002a; a width beyond max_digits is capped there.
    while (count < max_digits && count < static_cast<std::size_t>(std::max(min_digits, 0))) {
        digits[max_digits - ++count] = '0';
    }
    append("0x");
    append({digits + max_digits - count, count});
}

void report_writer::flush() noexcept {
    const int caller_errno = errno;  // a report leaves the failing code's errno as it was
    if (used_ != 0 && !dropped_) write_piece(buffer_, used_);
    used_ = 0;
    errno = caller_errno;
}

void report_writer::write_piece(const char* data, std::size_t size) noexcept {
    while (size != 0) {
        const ssize_t written = ::write(descriptor_, data, size);
        if (written > 0) {
            data += written;
            size -= static_cast<std::size_t>(written);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && errno == EBADF) {
            // dropped_ stays unset here, so the next flush tries the descriptor again.
            return;  // standard error is closed: the text is lost without notice
        } else {
            dropped_ = true;  // any other error (or no progress) ends the text silently
            return;
        }
    }
}

}  // namespace failure
