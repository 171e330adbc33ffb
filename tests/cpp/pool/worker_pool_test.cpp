#include "pool/worker_pool.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <numeric>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "failure/internal_failure.hpp"
#include "pool/index_range.hpp"
#include "pool/thread_stack_size.hpp"
#include "support/process_probes.hpp"

namespace {

using pool::index_range;
using pool::worker_pool;

std::vector<std::uint64_t> ascending(std::size_t count) {
    std::vector<std::uint64_t> items(count);
    std::iota(items.begin(), items.end(), std::uint64_t{0});
    return items;
}

TEST(IndexRange, SplitKeepsTheLowerHalfAndHandsOverTheUpper) {
    struct split_case {
        std::size_t begin, end, middle;
    };
    constexpr std::size_t top = ~std::size_t{0};
    const split_case cases[] = {{0, 2, 1}, {0, 3, 1}, {4, 9, 6}, {top - 3, top, top - 2}, {0, top, top / 2}};
    for (const split_case& c : cases) {
        index_range lower(c.begin, c.end);
        ASSERT_TRUE(lower.is_divisible());
        const index_range upper = lower.split();
        EXPECT_EQ(lower.begin(), c.begin);
        EXPECT_EQ(lower.end(), c.middle);
        EXPECT_EQ(upper.begin(), c.middle);
        EXPECT_EQ(upper.end(), c.end);
        EXPECT_LE(lower.size(), upper.size());
    }
    EXPECT_FALSE(index_range(5, 6).is_divisible());
    EXPECT_TRUE(index_range(5, 5).empty());
}

// Every entry runs exactly once, over sizes around the split points and
// thread counts from one to far more than the machine has cores.
TEST(WorkerPool, RunsEveryEntryExactlyOnce) {
    const std::size_t sizes[] = {0, 1, 2, 3, 5, 63, 64, 65, 1000, 100003};
    const std::size_t thread_counts[] = {1, 2, 3, 8, 64};
    for (const std::size_t threads : thread_counts) {
        worker_pool pool(threads);
        for (const std::size_t size : sizes) {
            // Entries that are not their own positions: the body gets the entry.
            std::vector<std::uint64_t> items(size);
            for (std::size_t i = 0; i < size; ++i) items[i] = 3 * i + 1;
            std::vector<std::atomic<int>> seen(3 * size + 1);
            auto body = [&](std::uint64_t item) { seen[item].fetch_add(1, std::memory_order_relaxed); };
            pool.for_each(std::span<const std::uint64_t>(items), body);
            for (std::size_t i = 0; i < seen.size(); ++i)
                ASSERT_EQ(seen[i].load(), i % 3 == 1 ? 1 : 0) << "entry " << i << ", " << size << " entries, "
                                                              << threads << " threads";
        }
    }
}

TEST(WorkerPool, OneThreadRunsTheEntriesInAscendingOrder) {
    worker_pool pool(1);
    const std::vector<std::uint64_t> items = ascending(1000);
    std::vector<std::uint64_t> order;
    auto body = [&](std::uint64_t item) { order.push_back(item); };
    pool.for_each(std::span<const std::uint64_t>(items), body);
    EXPECT_EQ(order, items);
}

// Entries 5 and 40 fall into different runs (there are at least as many runs
// as threads before work starts): both fail, both write their report, and the
// caller receives the failure of 5, whichever of the two failed first.
TEST(WorkerPool, FailuresInTwoRunsGiveTwoReportsAndTheLowerEntryReachesTheCaller) {
    const std::vector<std::uint64_t> items = ascending(64);
    for (const std::size_t threads : {1, 4, 16}) {
        for (int repetition = 0; repetition < 10; ++repetition) {
            worker_pool pool(threads);
            auto body = [](std::uint64_t item) {
                if (item == 5 || item == 40) failure::raise_internal_failure("entry " + std::to_string(item) + " failed");
            };
            test_support::captured_stderr captured;
            try {
                pool.for_each(std::span<const std::uint64_t>(items), body);
                ADD_FAILURE() << "the for-each did not fail";
            } catch (const failure::internal_failure& failure) {
                EXPECT_EQ(failure.message(), "entry 5 failed");
            }
            const std::string reports = captured.text();
            EXPECT_EQ(test_support::count_occurrences(reports, "entry 5 failed\n"), 1U) << threads << " threads";
            EXPECT_EQ(test_support::count_occurrences(reports, "entry 40 failed\n"), 1U) << threads << " threads";
        }
    }
}

// A failure ends its own run only: everything runs once except a block of
// entries right after the failing one (the rest of its run).
TEST(WorkerPool, AFailingRunStopsAtItsFailingEntryAndOthersGoOn) {
    const std::size_t size = 200;
    const std::vector<std::uint64_t> items = ascending(size);
    for (const std::size_t threads : {1, 2, 8}) {
        for (const std::uint64_t failing : {0, 37, 199}) {
            worker_pool pool(threads);
            std::vector<std::atomic<int>> seen(size);
            auto body = [&](std::uint64_t item) {
                seen[item].fetch_add(1, std::memory_order_relaxed);
                if (item == failing) throw std::runtime_error("failed at " + std::to_string(item));
            };
            try {
                pool.for_each(std::span<const std::uint64_t>(items), body);
                ADD_FAILURE() << "the for-each did not fail";
            } catch (const std::runtime_error& failure) {
                // Not an internal failure: the exception still arrives as it was thrown.
                EXPECT_EQ(std::string(failure.what()), "failed at " + std::to_string(failing));
            }
            std::size_t resume = failing + 1;
            while (resume < size && seen[resume].load() == 0) ++resume;
            for (std::size_t i = 0; i < size; ++i) {
                const int expected = i > failing && i < resume ? 0 : 1;
                ASSERT_EQ(seen[i].load(), expected) << "entry " << i << ", failing " << failing << ", " << threads
                                                    << " threads";
            }
            // Even one thread splits the entries into two runs, and the upper one still runs.
            if (threads == 1 && failing < size / 2) {
                EXPECT_LT(resume, size) << "the runs after the failing one were left out";
            }
        }
    }
}

// Ends a wait that would otherwise hang when the behaviour under test is
// broken; no result depends on it.
constexpr auto hang_guard = std::chrono::minutes(2);

// Before its first entry runs, the worker with the whole list has split off
// halves of it for others, keeping at most the lowest quarter as its own run.
// While that entry blocks, the other workers take the pieces over and run
// them, those still in the blocked worker's own deque included: the entry
// waits until every entry from the second quarter on has run. A fixed split
// into one run per thread would leave the second quarter to the blocked
// worker with two threads.
TEST(WorkerPool, WhileOneEntryBlocksTheOtherWorkersTakeOverTheRest) {
    const std::size_t size = 64;
    const std::vector<std::uint64_t> items = ascending(size);
    for (const std::size_t threads : {2, 4, 8}) {
        worker_pool pool(threads);
        std::mutex mutex;
        std::condition_variable changed;
        std::size_t upper_done = 0;
        bool taken_over = false;
        auto body = [&](std::uint64_t item) {
            std::unique_lock lock(mutex);
            if (item == 0) {
                taken_over = changed.wait_for(lock, hang_guard, [&] { return upper_done == size - size / 4; });
            } else if (item >= size / 4) {
                ++upper_done;
                changed.notify_all();
            }
        };
        pool.for_each(std::span<const std::uint64_t>(items), body);
        EXPECT_TRUE(taken_over) << threads << " threads: nobody took over the pieces of the blocked worker";
    }
}

// A worker that runs out of work and sleeps hungry gets a fresh split of a run
// under way. Entry 0 blocks until the other worker has run all it could take
// and sleeps (the kernel lists it asleep; its entries take no lock, so it can
// sleep nowhere else): what is left is only the rest of entry 0's run. Once
// entry 0 returns, its worker halves that rest for the sleeper. Its next
// entries then wait until the sleeper has run one of the rest, so that the
// holder cannot finish the whole rest, the offered half included, before the
// sleeper has woken up.
TEST(WorkerPool, AWorkerThatFallsIdleGetsAFreshSplitOfARunUnderWay) {
    const std::size_t size = 1024;
    const std::vector<std::uint64_t> items = ascending(size);
    worker_pool pool(2);
    std::vector<std::atomic<pid_t>> ran_by(size);
    std::atomic<std::size_t> others_done{0};
    std::atomic<pid_t> other{0};
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;           // guarded by mutex
    bool sleeper_took_part = false;  // guarded by mutex
    pid_t sleeper = 0;               // set before `released`
    const auto deadline = std::chrono::steady_clock::now() + hang_guard;
    auto body = [&](std::uint64_t item) {
        const pid_t self = ::gettid();
        ran_by[item].store(self);
        std::unique_lock lock(mutex);
        if (item == 0) {
            changed.wait(lock, [&] { return released; });
        } else if (!released) {
            other.store(self);
            others_done.fetch_add(1);
        } else if (self == sleeper) {
            sleeper_took_part = true;
            changed.notify_all();
        } else {
            changed.wait_until(lock, deadline, [&] { return sleeper_took_part; });
        }
    };

    std::vector<std::uint64_t> left;  // not run yet when entry 0 was released
    bool sleeper_seen = false;
    std::thread watcher([&] {
        pid_t seen = 0;
        while (!sleeper_seen && std::chrono::steady_clock::now() < deadline) {
            seen = other.load();
            sleeper_seen = others_done.load() >= size / 2 && test_support::thread_state(seen) == 'S';
            std::this_thread::yield();
        }
        for (std::size_t i = 1; i < size; ++i)
            if (ran_by[i].load() == 0) left.push_back(i);
        const std::lock_guard lock(mutex);
        sleeper = seen;
        released = true;
        changed.notify_all();
    });
    pool.for_each(std::span<const std::uint64_t>(items), body);
    watcher.join();

    ASSERT_TRUE(sleeper_seen) << "the other worker never fell idle";
    ASSERT_GE(left.size(), 2U) << "no run left to split";
    EXPECT_EQ(left.back() - left.front() + 1, left.size()) << "what was left is no single run";
    EXPECT_TRUE(std::any_of(left.begin(), left.end(), [&](std::uint64_t i) { return ran_by[i].load() == sleeper; }))
        << "the idle worker got nothing of the run under way";
}

TEST(WorkerPool, RunsSeveralForEachesInTurn) {
    worker_pool pool(4);
    const std::vector<std::uint64_t> items = ascending(500);
    for (int round = 0; round < 20; ++round) {
        std::atomic<std::uint64_t> sum{0};
        auto body = [&](std::uint64_t item) { sum.fetch_add(item, std::memory_order_relaxed); };
        pool.for_each(std::span<const std::uint64_t>(items), body);
        ASSERT_EQ(sum.load(), 500U * 499U / 2);
    }
}

TEST(WorkerPool, LeavesNoThreadBehind) {
    { worker_pool warm_up(1); }
    const std::size_t before = test_support::stable_thread_count();
    ASSERT_GT(before, 0U);
    {
        worker_pool pool(16);
        EXPECT_EQ(test_support::settled_thread_count(before + 16), before + 16);
        const std::vector<std::uint64_t> items = ascending(100);
        auto body = [](std::uint64_t item) {
            if (item == 50) throw std::runtime_error("failed");
        };
        EXPECT_THROW(pool.for_each(std::span<const std::uint64_t>(items), body), std::runtime_error);
    }
    EXPECT_EQ(test_support::settled_thread_count(before), before);
}

// While the last entry is held up and everything else is done, the idle
// workers and the calling thread wait asleep instead of spinning: the kernel
// lists every one of them as sleeping, sample after sample.
TEST(WorkerPool, IdleWorkersAndTheCallerSleepInsteadOfSpinning) {
    { worker_pool warm_up(1); }
    const std::set<pid_t> before = test_support::process_thread_ids();
    worker_pool pool(4);
    std::set<pid_t> watched = test_support::process_thread_ids();
    for (const pid_t id : before) watched.erase(id);  // leaves the pool's workers
    ASSERT_EQ(watched.size(), 4U);
    watched.insert(::gettid());  // the calling thread

    const std::vector<std::uint64_t> items = ascending(64);
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t done = 0;
    bool last_entered = false, released = false;
    auto body = [&](std::uint64_t item) {
        std::unique_lock lock(mutex);
        if (item + 1 == items.size()) {
            last_entered = true;
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
        } else {
            ++done;
            changed.notify_all();
        }
    };

    int asleep_in_a_row = 0;
    std::thread watcher([&] {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return last_entered && done + 1 == items.size(); });
        lock.unlock();
        for (int attempt = 0; attempt < 5000 && asleep_in_a_row < 50; ++attempt) {
            const bool all_asleep = std::all_of(watched.begin(), watched.end(),
                                                [](pid_t id) { return test_support::thread_state(id) == 'S'; });
            asleep_in_a_row = all_asleep ? asleep_in_a_row + 1 : 0;
            ::usleep(1000);
        }
        lock.lock();
        released = true;
        changed.notify_all();
    });
    pool.for_each(std::span<const std::uint64_t>(items), body);
    watcher.join();
    EXPECT_EQ(asleep_in_a_row, 50) << "a waiting thread kept running";
}

TEST(WorkerPool, ZeroThreadsStillGivesOneWorker) {
    worker_pool pool(0);
    EXPECT_EQ(pool.thread_count(), 1U);
}

std::size_t current_stack_size() {
    pthread_attr_t attributes;
    if (::pthread_getattr_np(::pthread_self(), &attributes) != 0) return 0;
    std::size_t size = 0;
    ::pthread_attr_getstacksize(&attributes, &size);
    ::pthread_attr_destroy(&attributes);
    return size;
}

TEST(WorkerPool, WorkersHaveTheRequestedStackNeverBelowTheSystemMinimum) {
    const std::size_t requested[] = {4 * 1024 * 1024, 1, pool::worker_thread_stack_size()};
    for (const std::size_t stack_size : requested) {
        worker_pool pool(2, stack_size);
        const std::vector<std::uint64_t> items = ascending(2);
        std::mutex mutex;
        std::vector<std::size_t> sizes;
        auto body = [&](std::uint64_t) {
            const std::lock_guard lock(mutex);
            sizes.push_back(current_stack_size());
        };
        pool.for_each(std::span<const std::uint64_t>(items), body);
        for (const std::size_t size : sizes) {
            EXPECT_GE(size, stack_size);
            EXPECT_GE(size, pool::minimum_thread_stack_size());
        }
    }
}

TEST(ThreadStackSize, OverrideIsDigitsWithAnOptionalPlus) {
    struct override_case {
        const char* value;
        std::size_t expected;
    };
    const std::size_t fallback = 2097152;
    const override_case cases[] = {
        {nullptr, fallback},      {"4194304", 4194304},  {"+65536", 65536}, {"0", 0},
        {"-65536", fallback},     {"65536 ", fallback},  {"64k", fallback}, {"", fallback},
        {"+", fallback},          {"18446744073709551616", fallback},
    };
    for (const override_case& c : cases)
        EXPECT_EQ(pool::requested_thread_stack_size(c.value), c.expected) << (c.value ? c.value : "(unset)");
}

// In a child process whose address space leaves room for only a few worker
// stacks: building the pool fails with the system's error, and the threads
// that had started are gone.
TEST(WorkerPool, AThreadThatCannotStartFailsTheBuildAndLeavesNoThread) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's own mappings do not fit under an address-space limit";
#else
    const auto virtual_memory_bytes = [] {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("VmSize:", 0) == 0) return std::stoul(line.substr(7)) * 1024;
        return 0UL;
    };
    std::FILE* output = std::tmpfile();
    ASSERT_NE(output, nullptr);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(::fileno(output), 2);
        const std::size_t stack = 8 * 1024 * 1024;
        const rlimit limit{virtual_memory_bytes() + 3 * stack, RLIM_INFINITY};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(10);
        try {
            worker_pool pool(64, stack);
            ::_exit(11);
        } catch (const failure::internal_failure& failure) {
            const std::string& message = failure.message();
            if (message.find("building the worker pool failed") == std::string::npos) ::_exit(12);
            if (message.find("(os error ") == std::string::npos) ::_exit(13);
            if (test_support::settled_thread_count(1) != 1) ::_exit(14);
            ::_exit(0);
        } catch (...) {
            ::_exit(15);
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const std::string reports = test_support::whole_file_text(output);
    std::fclose(output);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << reports;
    EXPECT_EQ(test_support::count_occurrences(reports, "building the worker pool failed"), 1U) << reports;
#endif
}

}  // namespace
