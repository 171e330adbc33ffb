#pragma once

#include <cstddef>
#include <optional>
#include <utility>

namespace tables {

// One owned, malloc-backed block of float64 values: the storage of a float_matrix.
// The block can be handed on as a whole (to the Python array that wraps a result).
class float_storage {
public:
    float_storage() noexcept = default;
    float_storage(const float_storage&) = delete;
    float_storage& operator=(const float_storage&) = delete;
    float_storage(float_storage&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    float_storage& operator=(float_storage&& other) noexcept;
    ~float_storage();

    // A block of `size` values. Running out of memory ends the process.
    static float_storage allocate(std::size_t size);
    // A block of `size` values, or nothing when the memory cannot be had
    // (the byte size overflowing included).
    static std::optional<float_storage> try_allocate(std::size_t size) noexcept;

    double* data() noexcept { return data_; }
    const double* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }

    // Gives the block up; free it with float_storage::free_block.
    double* release() noexcept;
    static void free_block(double* block) noexcept;

private:
    double* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace tables
