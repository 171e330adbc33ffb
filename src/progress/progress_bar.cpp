#include "progress/progress_bar.hpp"

#include <string_view>

#include "progress/terminal_colour.hpp"

namespace progress {
namespace {

constexpr std::string_view filled_cell = "█";
constexpr std::string_view open_cell = "░";

void append_cells(std::string& text, std::string_view cell, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) text += cell;
}

}  // namespace

bar_cells bar_cells_for(std::uint64_t position, std::uint64_t length) noexcept {
    float fraction = 1.0f;
    if (length != 0) {
        fraction = position == 0 ? 0.0f : static_cast<float>(position) / static_cast<float>(length);
        if (fraction > 1.0f) fraction = 1.0f;
    }
    const float fill = fraction * static_cast<float>(bar_width);
    const auto filled = static_cast<std::uint32_t>(fill);  // truncation: the whole part, fill >= 0
    const std::uint32_t head = fill > 0.0f && filled < bar_width ? 1 : 0;
    return {filled, head, bar_width - filled - head};
}

std::string bar_text(const bar_cells& cells, bool colours) {
    std::string text;
    if (colours) text += colour_start(terminal_colour::cyan);
    append_cells(text, filled_cell, cells.filled);
    append_cells(text, open_cell, cells.head);
    if (colours) text += colour_start(terminal_colour::blue);
    append_cells(text, open_cell, cells.rest);
    if (colours) {
        text += colour_reset;
        text += colour_reset;
    }
    return text;
}

}  // namespace progress
