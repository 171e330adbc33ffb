#include "pool/worker_pool.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "failure/internal_failure.hpp"
#include "pool/index_range.hpp"
#include "pool/thread_stack_size.hpp"
#include "pool/work_piece_deque.hpp"

namespace pool {
namespace {

// strerror_r comes in a GNU form (returns the text) and a POSIX form (fills the buffer).
[[maybe_unused]] const char* error_text(const char* gnu_text, const char*) noexcept { return gnu_text; }
[[maybe_unused]] const char* error_text(int posix_result, const char* buffer) noexcept {
    return posix_result == 0 ? buffer : "unknown error";
}

[[noreturn]] void raise_pool_creation_failed(int error, std::size_t started, std::size_t wanted,
                                             const std::source_location& location) {
    char buffer[256] = {};
    const char* text = error_text(::strerror_r(error, buffer, sizeof buffer), buffer);
    failure::raise_internal_failure("building the worker pool failed: worker thread " + std::to_string(started + 1) +
                                        " of " + std::to_string(wanted) + " could not be started: " + text +
                                        " (os error " + std::to_string(error) + ")",
                                    location);
}

// One for-each: the count of indices, the body, the count of indices that no
// run has accounted for yet, and the failure of the lowest failing index.
struct job {
    job(std::size_t count, void* body, void (*call)(void*, std::uint64_t)) noexcept
        : count(count), body(body), call(call), unaccounted(count) {}

    const std::size_t count;
    void* const body;
    void (*const call)(void*, std::uint64_t);
    std::atomic<std::size_t> unaccounted;

    std::mutex failure_mutex;
    std::size_t failed_position = std::numeric_limits<std::size_t>::max();  // guarded by failure_mutex
    std::exception_ptr failure;                                              // guarded by failure_mutex

    void record_failure(std::size_t position, std::exception_ptr caught) {
        const std::lock_guard lock(failure_mutex);
        if (position < failed_position) {
            failed_position = position;
            failure = std::move(caught);
        }
    }
};

// One worker's own slot, apart from its neighbours' to keep their deques off
// one another's cache lines (128 bytes on POWER, 64 on most others).
struct alignas(128) worker_slot {
    work_piece_deque deque;
};

}  // namespace

// Threads find work in three ways: their own deque (newest first), the deques
// of the others (oldest first: theft), and, when both are empty, a sleep on
// `work_ready` until a piece is offered or the job is over.
//
// Splitting: the whole range starts as one piece with a split budget of the
// thread count; a worker halves a piece while its budget lasts (halving the
// budget with it), keeps the lower half and offers the upper one, so every
// job starts with at least as many pieces as threads. Beyond that a worker halves
// what is left of its current run whenever more workers sleep hungry than
// pieces are on offer, so idle workers get work without any shared queue.
class worker_pool::state {
public:
    explicit state(std::size_t thread_count) : slots_(thread_count), thread_count_(thread_count) {}

    std::size_t thread_count() const noexcept { return thread_count_; }

    void start(std::size_t stack_size, const std::source_location& location) {
        pthread_attr_t attributes;
        if (const int error = ::pthread_attr_init(&attributes); error != 0)
            raise_pool_creation_failed(error, 0, thread_count_, location);
        int error = ::pthread_attr_setstacksize(&attributes, stack_size);
        threads_.reserve(thread_count_);
        starts_.reserve(thread_count_);
        for (std::size_t index = 0; error == 0 && index < thread_count_; ++index) {
            starts_.push_back(thread_start{this, index});
            pthread_t thread;
            error = ::pthread_create(&thread, &attributes, &state::thread_main, &starts_.back());
            if (error == 0) threads_.push_back(thread);
        }
        ::pthread_attr_destroy(&attributes);
        if (error != 0) {
            const std::size_t started = threads_.size();
            stop_and_join();
            raise_pool_creation_failed(error, started, thread_count_, location);
        }
        std::unique_lock lock(mutex_);
        caller_wake_.wait(lock, [&] { return running_ == thread_count_; });
    }

    void stop_and_join() noexcept {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        work_ready_.notify_all();
        for (const pthread_t thread : threads_) ::pthread_join(thread, nullptr);
        threads_.clear();
    }

    void run(job& work) {
        {
            const std::lock_guard lock(mutex_);
            current_ = &work;
            job_finished_ = false;
            workers_in_job_ = thread_count_;
            ++generation_;
            [[maybe_unused]] const bool pushed =
                slots_[0].deque.try_push(work_piece{index_range(0, work.count), thread_count_}, offered_);
            assert(pushed);
        }
        work_ready_.notify_all();
        std::unique_lock lock(mutex_);
        caller_wake_.wait(lock, [&] { return workers_in_job_ == 0; });
        current_ = nullptr;
    }

private:
    struct thread_start {
        state* owner;
        std::size_t index;
    };

    static void* thread_main(void* argument) {
        const thread_start start = *static_cast<thread_start*>(argument);
        start.owner->serve(start.index);
        return nullptr;
    }

    // A worker's life: tell the pool it runs, then take part in every job
    // until the pool stops.
    void serve(std::size_t self) {
        std::unique_lock lock(mutex_);
        ++running_;
        caller_wake_.notify_one();
        std::uint64_t seen_generation = generation_;
        for (;;) {
            work_ready_.wait(lock, [&] { return stopping_ || generation_ != seen_generation; });
            if (stopping_) return;
            seen_generation = generation_;
            job& work = *current_;
            lock.unlock();
            take_part(self, work);
            lock.lock();
            if (--workers_in_job_ == 0) caller_wake_.notify_one();
        }
    }

    void take_part(std::size_t self, job& work) {
        for (;;) {
            if (std::optional<work_piece> piece = slots_[self].deque.pop_newest(offered_)) {
                run_piece(self, work, *piece);
            } else if (std::optional<work_piece> stolen = steal(self)) {
                run_piece(self, work, *stolen);
            } else if (!wait_for_offer()) {
                return;
            }
        }
    }

    std::optional<work_piece> steal(std::size_t self) {
        for (std::size_t step = 1; step < thread_count_; ++step)
            if (std::optional<work_piece> piece = slots_[(self + step) % thread_count_].deque.take_oldest(offered_))
                return piece;
        return std::nullopt;
    }

    // Sleeps until a piece is on offer or the job is over; false once it is over.
    // The sleeper counts itself hungry and then reads `offered_`; a worker that
    // offers a piece raises `offered_` and then reads `hungry_`. Both sides use
    // sequentially consistent operations, so at least one of them sees the
    // other's change: either the sleeper finds the piece or the offering worker
    // finds a sleeper to wake (taking the mutex, so the wake cannot fall between
    // the sleeper's check and its wait).
    bool wait_for_offer() {
        std::unique_lock lock(mutex_);
        hungry_.fetch_add(1, std::memory_order_seq_cst);
        work_ready_.wait(lock, [&] { return job_finished_ || offered_.load(std::memory_order_seq_cst) > 0; });
        // Relaxed: this sleeper's own increment precedes it in the counter's
        // order, so an offering worker never misses a sleeper still asleep.
        hungry_.fetch_sub(1, std::memory_order_relaxed);
        return !job_finished_;
    }

    bool offer(std::size_t self, const work_piece& piece) {
        if (!slots_[self].deque.try_push(piece, offered_)) return false;
        if (hungry_.load(std::memory_order_seq_cst) > 0) {
            const std::lock_guard lock(mutex_);
            work_ready_.notify_one();
        }
        return true;
    }

    // More hungry workers than pieces on offer: worth halving the current run.
    // Relaxed loads: a stale value only delays or adds one split.
    bool workers_are_hungry() const noexcept {
        return hungry_.load(std::memory_order_relaxed) > offered_.load(std::memory_order_relaxed);
    }

    void run_piece(std::size_t self, job& work, work_piece piece) {
        index_range& range = piece.range;
        while (piece.split_budget > 0 && range.is_divisible()) {
            piece.split_budget /= 2;
            const index_range upper = range.split();
            if (!offer(self, work_piece{upper, piece.split_budget})) {
                range = index_range(range.begin(), upper.end());
                break;
            }
        }
        // The run: range's positions in order. Its end moves down when what
        // is left of it is halved for hungry workers.
        const std::size_t first = range.begin();
        std::size_t position = first;
        try {
            for (; position < range.end(); ++position) {
                work.call(work.body, position);
                if (workers_are_hungry()) {
                    index_range rest(position + 1, range.end());
                    if (rest.is_divisible()) {
                        const index_range upper = rest.split();
                        if (offer(self, work_piece{upper, 0})) range = index_range(first, upper.begin());
                    }
                }
            }
        } catch (...) {
            // The failing entry ends this run; its later entries are left out.
            work.record_failure(position, std::current_exception());
        }
        account_for(work, range.end() - first);
    }

    // Relaxed: the count orders nothing. The calling thread reads the job's
    // results only after every worker has left the job under mutex_, which
    // orders all of their effects, failures included, before that read.
    void account_for(job& work, std::size_t entries) {
        if (work.unaccounted.fetch_sub(entries, std::memory_order_relaxed) != entries) return;
        const std::lock_guard lock(mutex_);
        job_finished_ = true;
        work_ready_.notify_all();
    }

    std::vector<worker_slot> slots_;
    const std::size_t thread_count_;
    std::vector<pthread_t> threads_;      // touched by the owning (calling) thread only
    std::vector<thread_start> starts_;    // reserved up front: threads keep pointers into it

    std::atomic<std::size_t> offered_{0};  // pieces in all deques
    std::atomic<std::size_t> hungry_{0};   // workers asleep in wait_for_offer

    std::mutex mutex_;
    std::condition_variable work_ready_;   // workers wait here, for a job, a piece or the stop
    std::condition_variable caller_wake_;  // the calling thread waits here
    bool stopping_ = false;                // guarded by mutex_
    std::size_t running_ = 0;              // guarded by mutex_: threads that have started
    std::uint64_t generation_ = 0;         // guarded by mutex_: jobs posted so far
    job* current_ = nullptr;               // guarded by mutex_
    bool job_finished_ = false;            // guarded by mutex_
    std::size_t workers_in_job_ = 0;       // guarded by mutex_: workers that have not left the job yet
};

worker_pool::worker_pool(std::size_t thread_count, std::source_location location)
    : worker_pool(thread_count, worker_thread_stack_size(), location) {}

worker_pool::worker_pool(std::size_t thread_count, std::size_t stack_size, std::source_location location)
    : state_(std::make_unique<state>(std::max<std::size_t>(thread_count, 1))) {
    state_->start(std::max(stack_size, minimum_thread_stack_size()), location);
}

worker_pool::~worker_pool() { state_->stop_and_join(); }

std::size_t worker_pool::thread_count() const noexcept { return state_->thread_count(); }

void worker_pool::run(std::uint64_t count, void* body, void (*call)(void*, std::uint64_t)) {
    if (count == 0) return;
    job work(count, body, call);
    state_->run(work);
    // No worker refers to the job any more: every one has left it.
    if (work.failure) std::rethrow_exception(work.failure);
}

}  // namespace pool
