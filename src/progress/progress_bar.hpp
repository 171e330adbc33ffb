#pragma once

#include <cstdint>
#include <string>

namespace progress {

inline constexpr std::uint32_t bar_width = 40;

// How the 40 cells of the bar divide: filled "█" cells, at most one head cell
// while the bar is partly filled, and the rest.
struct bar_cells {
    std::uint32_t filled;
    std::uint32_t head;
    std::uint32_t rest;

    friend bool operator==(const bar_cells&, const bar_cells&) = default;
};

// The division for `position` of `length`, computed in single precision
// (position and length each converted to float, then divided).
bar_cells bar_cells_for(std::uint64_t position, std::uint64_t length) noexcept;

// The bar's text. With colours: cyan for the filled and head cells, blue for
// the rest, then two resets (the blue start and its reset appear even without
// rest cells).
std::string bar_text(const bar_cells& cells, bool colours);

}  // namespace progress
