#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <source_location>
#include <span>
#include <type_traits>

namespace pool {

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

    // Calls body(index) for every index from 0 to count - 1, each exactly
    // once, on the workers, while the calling thread blocks without taking a
    // share. The indices are only positions: nothing is stored per index. They
    // are halved into runs of consecutive indices: at least as many as there
    // are threads (as far as the indices go), whatever the timing, and further
    // where idle workers take work over. Each run is taken by one worker in
    // ascending order, so with one thread every index runs in ascending order.
    // A body that throws ends its own run at that index; every other run goes
    // on to its end. Once all runs have ended, the exception of the lowest
    // failing index is rethrown here, unchanged; the others are dropped.
    template <class Body>
    void for_each_index(std::uint64_t count, Body&& body) {
        using body_type = std::remove_reference_t<Body>;
        run(count, static_cast<void*>(std::addressof(body)),
            [](void* erased, std::uint64_t index) { (*static_cast<body_type*>(erased))(index); });
    }

    // for_each_index over the positions of items, calling body(item) with
    // the entry at each position.
    template <class Body>
    void for_each(std::span<const std::uint64_t> items, Body&& body) {
        for_each_index(items.size(), [&](std::uint64_t position) { body(items[position]); });
    }

private:
    class state;

    void run(std::uint64_t count, void* body, void (*call)(void*, std::uint64_t));

    std::unique_ptr<state> state_;
};

}  // namespace pool
