#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <source_location>
#include <span>
#include <type_traits>

namespace common {

// The worker threads of one call, and a parallel for-each that runs on them.
//
// Building the pool starts every thread and waits until each one runs. A
// thread that cannot be started raises pool_creation_failed (through
// raise_internal_failure, at `location`, which defaults to the caller's) after
// the threads already started have ended. Destroying the pool tells the
// threads to end and joins them all.
class worker_pool {
public:
    // thread_count threads (at least 1) with the process-wide worker stack size.
    explicit worker_pool(std::size_t thread_count,
                         std::source_location location = std::source_location::current());
    // thread_count threads (at least 1) with stacks of stack_size bytes, or
    // the system's minimum thread stack when that is larger.
    worker_pool(std::size_t thread_count, std::size_t stack_size,
                std::source_location location = std::source_location::current());
    worker_pool(const worker_pool&) = delete;
    worker_pool& operator=(const worker_pool&) = delete;
    ~worker_pool();

    std::size_t thread_count() const noexcept;

    // Calls body(item) for every entry of items, each exactly once, on the
    // workers, while the calling thread blocks without taking a share. The
    // entries are halved into runs of consecutive entries: at least as many
    // as there are threads (as far as the entries go), whatever the timing,
    // and further where idle workers take work over. Each run is taken
    // by one worker in ascending order, so with one thread every entry runs in
    // ascending order. A body that throws ends its own run at that entry;
    // every other run goes on to its end. Once all runs have ended, the
    // exception of the lowest failing entry is rethrown here, unchanged; the
    // others are dropped.
    template <class Body>
    void for_each(std::span<const std::uint64_t> items, Body&& body) {
        using body_type = std::remove_reference_t<Body>;
        run(items, static_cast<void*>(std::addressof(body)),
            [](void* erased, std::uint64_t item) { (*static_cast<body_type*>(erased))(item); });
    }

private:
    class state;

    void run(std::span<const std::uint64_t> items, void* body, void (*call)(void*, std::uint64_t));

    std::unique_ptr<state> state_;
};

}  // namespace common
