#include "merging/process_row.hpp"

namespace merging {

// Placeholder until the per-row merge lands: publishes nothing.
void process_row(const merge_context& context, std::uint64_t) {
    merged_points::guard guard = context.merged.lock();
    context.progress.advance();
}

}  // namespace merging
