#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace progress {

struct terminal_size {
    std::uint32_t rows;
    std::uint32_t columns;
};

// Terminal cells that `text` takes: escape sequences ("\x1b[" ... final byte)
// take none, every other character (not byte) one.
std::uint64_t cell_width(std::string_view text) noexcept;

// Rows that `width` cells take on a terminal of `columns` columns, at least 1.
std::uint64_t frame_height(std::uint64_t width, std::uint32_t columns) noexcept;

// Clears `rows` rows that the previous frame took, the cursor being on its
// last row: up to the first, "\r\x1b[2K" on each going down, back up to the
// first. Empty for 0 rows.
std::string clearing_text(std::uint64_t rows);

// What to write to replace the frame on screen, and the rows it takes then.
struct screen_update {
    std::string bytes;
    std::uint64_t rows_on_screen;
    std::size_t clearing_size = 0;  // leading bytes of `bytes` that clear the previous frame
};

// Clears the previous frame (`rows_on_screen` rows), then writes `frame`
// padded with spaces to the end of its last row, unless the frame needs more
// rows than the terminal has; then it takes none.
screen_update screen_update_for(std::string_view frame, std::uint64_t rows_on_screen, const terminal_size& size);

// Rows of the new frame on screen once the first `written` bytes of `update`
// have reached a terminal of `columns` columns: all of them when every byte
// did, else only the rows that the written cells of the frame reach (none
// while the clearing is incomplete). Rows never written are not counted, so
// that the next frame does not clear what is not its own.
std::uint64_t rows_written(const screen_update& update, std::size_t written, std::uint32_t columns) noexcept;

}  // namespace progress
