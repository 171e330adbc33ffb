/*
 * Formats one line in a stack buffer, writes it to descriptor 2 and aborts the process.
 */
#include "common/out_of_memory.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace common {

void report_out_of_memory(std::size_t bytes) noexcept {
    // Even a 20-digit size gives only 55 characters, so the line is never cut.
    char line[96];
    const int length = std::snprintf(line, sizeof line, "memory allocation of %zu bytes failed\n", bytes);
    if (length > 0) {
        [[maybe_unused]] const ssize_t ignored = ::write(2, line, static_cast<std::size_t>(length));
    }
    std::abort();
}

}  // namespace common
