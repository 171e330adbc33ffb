// Replaces the global operator new and delete family so that an allocation of
// the project's own code that cannot be satisfied ends the process with the
// out-of-memory report instead of throwing std::bad_alloc through code that
// cannot handle it. The nothrow forms still return nullptr.
//
// Every block comes from malloc or posix_memalign and goes back through free,
// so sanitizers that intercept malloc see each one. In the extension module the
// replacement stays inside the module: its link hides the symbols of the static
// libraries (--exclude-libs), so other libraries of the process keep their own.
// In a sanitizer build the sanitizer's runtime comes first on the link line and
// its operators are taken instead of these, with its own out-of-memory report.

#include <cstdlib>
#include <new>

#include "failure/out_of_memory.hpp"

namespace {

void* allocate_block(std::size_t size) noexcept { return std::malloc(size == 0 ? 1 : size); }

void* allocate_aligned_block(std::size_t size, std::align_val_t alignment) noexcept {
    // posix_memalign, unlike aligned_alloc, takes sizes that are no multiple of
    // the alignment; it needs an alignment of at least a pointer's size.
    std::size_t bytes_alignment = static_cast<std::size_t>(alignment);
    if (bytes_alignment < sizeof(void*)) bytes_alignment = sizeof(void*);
    void* block = nullptr;
    if (posix_memalign(&block, bytes_alignment, size == 0 ? 1 : size) != 0) return nullptr;
    return block;
}

// The allocation loop of the standard: while allocation fails and a new
// handler is installed, call it and try again. Without a handler: nullptr.
template <typename allocate_function>
void* allocate_with_handler(allocate_function allocate) {
    for (;;) {
        if (void* block = allocate()) return block;
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) return nullptr;
        handler();  // may throw std::bad_alloc, by the handler's own choice
    }
}

void* allocate_or_end(std::size_t size) {
    void* block = allocate_with_handler([size] { return allocate_block(size); });
    if (block == nullptr) failure::report_out_of_memory(size);
    return block;
}

void* allocate_aligned_or_end(std::size_t size, std::align_val_t alignment) {
    void* block = allocate_with_handler([=] { return allocate_aligned_block(size, alignment); });
    if (block == nullptr) failure::report_out_of_memory(size);
    return block;
}

void* allocate_or_null(std::size_t size) noexcept {
    try {
        return allocate_with_handler([size] { return allocate_block(size); });
    } catch (...) {
        return nullptr;
    }
}

void* allocate_aligned_or_null(std::size_t size, std::align_val_t alignment) noexcept {
    try {
        return allocate_with_handler([=] { return allocate_aligned_block(size, alignment); });
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

void* operator new(std::size_t size) { return allocate_or_end(size); }
void* operator new[](std::size_t size) { return allocate_or_end(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate_or_null(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate_or_null(size); }
void* operator new(std::size_t size, std::align_val_t alignment) { return allocate_aligned_or_end(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocate_aligned_or_end(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate_aligned_or_null(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate_aligned_or_null(size, alignment);
}

void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { std::free(block); }
