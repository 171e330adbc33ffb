#include "progress/frame_text.hpp"

#include "progress/elapsed_text.hpp"
#include "progress/progress_bar.hpp"
#include "progress/spinner_frames.hpp"
#include "progress/terminal_colour.hpp"

namespace progress {

std::string frame_text(const frame_values& values, bool colours) {
    std::string text;
    if (colours) text += colour_start(terminal_colour::green);
    text += values.finished ? std::string_view(" ") : spinner_frame(values.tick);
    if (colours) text += colour_reset;
    text += " [";
    text += elapsed_text(values.elapsed);
    text += "] [";
    text += bar_text(bar_cells_for(values.position, values.length), colours);
    text += "] ";
    text += std::to_string(values.position);
    text += '/';
    text += std::to_string(values.length);
    text += " (";
    text += time_left_text(values.left);
    text += ')';
    return text;
}

}  // namespace progress
