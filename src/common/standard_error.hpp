#pragma once

#include <string_view>

namespace common {

// Writes straight to file descriptor 2, never through stdio or Python's
// sys.stderr. An interrupted write is repeated; a closed descriptor counts as
// written; any other error ends the write silently.
void write_standard_error(std::string_view text) noexcept;

}  // namespace common
