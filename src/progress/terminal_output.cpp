/*
 * Asks the kernel for a terminal's size and pushes bytes to a descriptor, answering failure with a
 * default size or a short count.
 */
#include "progress/terminal_output.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace progress {

terminal_size terminal_size_of(int fd) noexcept {
    winsize size{};
    // The call can succeed and still report zero rows or columns.
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        return {size.ws_row, size.ws_col};
    }
    return {24, 80};
}

std::size_t write_whole(int fd, std::string_view bytes) noexcept {
    const std::size_t size = bytes.size();
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            break;  // a closed or broken standard error only loses the display
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    // If an error leaves 30 of 100 bytes unsent, this gives 70.
    return size - bytes.size();
}

}  // namespace progress
