/*
 * Sends text to file descriptor 2 in a loop, since write may accept only part of it and the rest
 * must follow.
 */
#include "common/standard_error.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace common {

void write_standard_error(std::string_view text) noexcept {
    while (!text.empty()) {
        const ssize_t written = ::write(2, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace common
