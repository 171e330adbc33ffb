#pragma once

#include <cstddef>
#include <string_view>

#include "progress/screen_update.hpp"

namespace progress {

// Rows and columns of the terminal on `fd` when both are known and above 0;
// otherwise 24 rows and 80 columns.
terminal_size terminal_size_of(int fd) noexcept;

// Writes all of `bytes` to `fd` with write(2), normally in one call; retries
// after a signal and goes on after a partial write. Other errors drop the rest.
// Returns the count of bytes written.
std::size_t write_whole(int fd, std::string_view bytes) noexcept;

}  // namespace progress
