#include "progress/screen_update.hpp"

namespace progress {
namespace {

std::string cursor_move(std::uint64_t rows, char direction) {
    return "\x1b[" + std::to_string(rows) + direction;
}

bool utf8_continuation(unsigned char byte) noexcept { return (byte & 0xC0) == 0x80; }

// `text` without what a terminal cannot show yet: a last character cut short,
// or the lone escape byte that begins a sequence.
std::string_view shown_part(std::string_view text) noexcept {
    if (text.ends_with('\x1b')) text.remove_suffix(1);
    std::size_t start = text.size();
    while (start > 0 && text.size() - start < 3 && utf8_continuation(static_cast<unsigned char>(text[start - 1])))
        --start;
    if (start == 0) return text;
    const auto lead = static_cast<unsigned char>(text[start - 1]);
    const std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    return text.size() - (start - 1) < length ? text.substr(0, start - 1) : text;
}

}  // namespace

std::uint64_t cell_width(std::string_view text) noexcept {
    std::uint64_t cells = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
            // Control sequence: parameters and intermediates, then one final byte in @..~.
            i += 2;
            while (i < text.size() && !(text[i] >= 0x40 && text[i] <= 0x7E)) ++i;
            ++i;
            continue;
        }
        if (!utf8_continuation(static_cast<unsigned char>(text[i]))) ++cells;
        ++i;
    }
    return cells;
}

std::uint64_t frame_height(std::uint64_t width, std::uint32_t columns) noexcept {
    if (columns == 0) return 1;
    const std::uint64_t rows = width / columns + (width % columns != 0 ? 1 : 0);
    return rows > 0 ? rows : 1;
}

std::string clearing_text(std::uint64_t rows) {
    std::string text;
    if (rows == 0) return text;
    if (rows > 1) text += cursor_move(rows - 1, 'A');
    for (std::uint64_t row = 0; row < rows; ++row) {
        if (row > 0) text += cursor_move(1, 'B');
        text += "\r\x1b[2K";
    }
    if (rows > 1) text += cursor_move(rows - 1, 'A');
    return text;
}

screen_update screen_update_for(std::string_view frame, std::uint64_t rows_on_screen, const terminal_size& size) {
    screen_update update{clearing_text(rows_on_screen), 0};
    update.clearing_size = update.bytes.size();
    const std::uint64_t width = cell_width(frame);
    const std::uint64_t height = frame_height(width, size.columns);
    if (height > size.rows) return update;
    update.bytes += frame;
    update.bytes.append(height * size.columns - width, ' ');
    update.rows_on_screen = height;
    return update;
}

std::uint64_t rows_written(const screen_update& update, std::size_t written, std::uint32_t columns) noexcept {
    if (written >= update.bytes.size()) return update.rows_on_screen;
    if (written <= update.clearing_size || columns == 0) return 0;
    const std::string_view frame_part(update.bytes.data() + update.clearing_size, written - update.clearing_size);
    const std::uint64_t cells = cell_width(shown_part(frame_part));
    return cells / columns + (cells % columns != 0 ? 1 : 0);
}

}  // namespace progress
