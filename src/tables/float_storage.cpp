/*
 * Obtains, moves and frees the malloc block behind a float_storage. Blocks come from try_allocate,
 * which allocate wraps to turn an absent result into a fatal report, and go back through
 * free_block unless release has handed them on.
 */
#include "tables/float_storage.hpp"

#include <cstdlib>
#include <limits>

#include "failure/out_of_memory.hpp"

namespace tables {

float_storage& float_storage::operator=(float_storage&& other) noexcept {
    // Without this check, a move onto itself would free the block and lose its values.
    if (this != &other) {
        free_block(data_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

float_storage::~float_storage() { free_block(data_); }

std::optional<float_storage> float_storage::try_allocate(std::size_t size) noexcept {
    float_storage storage;
    if (size == 0) return storage;
    // Dividing keeps the byte count from wrapping: with 64-bit sizes, 2^61 values of 8 bytes would
    // come out as 0 bytes.
    if (size > std::numeric_limits<std::size_t>::max() / sizeof(double)) return std::nullopt;
    storage.data_ = static_cast<double*>(std::malloc(size * sizeof(double)));
    if (storage.data_ == nullptr) return std::nullopt;
    storage.size_ = size;
    return storage;
}

float_storage float_storage::allocate(std::size_t size) {
    std::optional<float_storage> storage = try_allocate(size);
    if (!storage) {
        const std::size_t limit = std::numeric_limits<std::size_t>::max() / sizeof(double);
        // A byte count too large for size_t is reported as the largest size_t, since the product
        // would wrap.
        failure::report_out_of_memory(size > limit ? std::numeric_limits<std::size_t>::max() : size * sizeof(double));
    }
    return std::move(*storage);
}

double* float_storage::release() noexcept {
    size_ = 0;
    return std::exchange(data_, nullptr);
}

void float_storage::free_block(double* block) noexcept { std::free(block); }

}  // namespace tables
