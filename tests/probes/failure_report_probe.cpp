// Runs one scenario of failure reporting in a process of its own, since the
// report state (note, stack-trace setting, out-of-memory flag) is the process's.
// Usage: failure_report_probe SCENARIO. Reports go to standard error as always;
// for every raise the probe first prints "at FILE:LINE:COLUMN tid TID" to
// standard output, so that the test can build the exact report it expects.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <latch>
#include <mutex>
#include <new>
#include <source_location>
#include <string>
#include <string_view>
#include <thread>

#include "failure/fatal_failure.hpp"
#include "failure/internal_failure.hpp"
#include "failure/out_of_memory.hpp"

// Under a sanitizer, a failing allocation must come back as nullptr, as it does
// from the C library, instead of ending the process in the sanitizer's report.
extern "C" [[gnu::used]] const char* __asan_default_options() { return "allocator_may_return_null=1"; }
extern "C" [[gnu::used]] const char* __tsan_default_options() { return "allocator_may_return_null=1"; }

namespace {

constexpr std::size_t unsatisfiable_size = std::size_t{1} << 62;

std::mutex stdout_mutex;

// `first_letter` tells the reports of threads with messages of one letter apart.
void announce(const std::source_location& location, char first_letter = '-') {
    const std::lock_guard lock(stdout_mutex);
    std::printf("at %s:%u:%u tid %ld letter %c\n", location.file_name(), static_cast<unsigned>(location.line()),
                static_cast<unsigned>(location.column()), static_cast<long>(::gettid()), first_letter);
    std::fflush(stdout);
}

// Out of line, so that a short trace starts at a frame of known name.
[[noreturn, gnu::noinline]] void raise_announced(std::string message,
                                                 std::source_location here = std::source_location::current()) {
    announce(here, message.empty() ? '-' : message.front());
    failure::raise_internal_failure(std::move(message), here);
}

void raise_and_catch(std::string message, std::source_location here = std::source_location::current()) {
    try {
        raise_announced(std::move(message), here);
    } catch (const failure::internal_failure&) {
        return;
    }
    std::exit(3);
}

// The stack-trace switch is changed between the two failures: the setting read
// by the first report must stay.
int two_failures() {
    raise_and_catch("first failure");
    if (std::getenv("CROPROWS_BACKTRACE") != nullptr) {
        ::unsetenv("CROPROWS_BACKTRACE");
    } else {
        ::setenv("CROPROWS_BACKTRACE", "full", 1);
    }
    raise_and_catch("second failure");
    return 0;
}

int long_message() {
    std::string message = "a long message:";
    for (int i = 0; message.size() < 2000; ++i) message += " part " + std::to_string(i);
    raise_and_catch(message);
    return 0;
}

int two_threads_at_once() {
    std::latch both_ready(2);
    const auto fail = [&both_ready](char letter) {
        both_ready.arrive_and_wait();
        raise_and_catch(std::string(1500, letter));
    };
    std::thread first(fail, 'a');
    std::thread second(fail, 'b');
    first.join();
    second.join();
    return 0;
}

// Conditional as in real code: a destructor that raises unconditionally lets
// the compiler turn the unwinding through it into std::terminate up front.
volatile bool release_fails = true;

struct failing_release {
    ~failing_release() {
        if (release_fails) raise_announced("release failed while unwinding");
    }
};

int nested_failure() {
    try {
        failing_release holding;
        raise_announced("outer failure");
    } catch (...) {
    }
    return 0;  // not reached: the nested failure aborts
}

// As the boundary guard does: still armed when a failure unwinds through it.
struct armed_boundary_guard {
    int uncaught_on_entry = std::uncaught_exceptions();
    ~armed_boundary_guard() {
        if (std::uncaught_exceptions() > uncaught_on_entry) {
            const std::source_location here = std::source_location::current();
            announce(here);
            failure::abort_on_uncaught_failure(here);
        }
    }
};

int uncaught_at_boundary() {
    try {
        armed_boundary_guard guard;
        raise_announced("body failure");
    } catch (...) {
    }
    return 0;  // not reached
}

// Out of line, so that its name must appear in the trace.
[[gnu::noinline]] int out_of_memory_in_new() {
    raise_and_catch("earlier failure");  // takes the note of the first report
    volatile std::size_t size = unsatisfiable_size;
    void* block = ::operator new(size);
    std::printf("allocated %p\n", block);  // not reached
    return 0;
}

// The address space currently in use, from /proc/self/statm (its first
// field, in pages), read without allocating.
std::size_t address_space_in_use() {
    const int descriptor = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    char text[128] = {};
    const ssize_t got = descriptor < 0 ? -1 : ::read(descriptor, text, sizeof text - 1);
    if (descriptor >= 0) ::close(descriptor);
    if (got <= 0) std::exit(4);
    return std::strtoull(text, nullptr, 10) * static_cast<std::size_t>(::getpagesize());
}

// Out of line, so that its name must appear in the trace.
[[gnu::noinline]] void run_out_of_memory_without_room_to_map() {
    raise_and_catch("earlier failure");  // takes the note, and warms up the trace machinery
    std::free(std::malloc(64));         // this thread's malloc arena exists from now on
    // No room for any further mapping: the file of the probe can no longer be
    // mapped whole (nor anything else), only read.
    const rlimit limit{address_space_in_use(), RLIM_INFINITY};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) std::exit(5);
    volatile std::size_t size = unsatisfiable_size;
    void* block = ::operator new(size);
    std::printf("allocated %p\n", block);  // not reached
}

// On a thread of its own, whose whole stack is mapped before the limit is set.
int out_of_memory_under_address_space_limit() {
    std::thread worker(run_out_of_memory_without_room_to_map);
    worker.join();
    return 0;  // not reached
}

void report_again(int) { failure::report_out_of_memory(2); }

// The first out-of-memory report ends in abort(); the SIGABRT handler then
// runs out of memory a second time, as another thread at the same time would.
int out_of_memory_twice() {
    struct sigaction action {};
    action.sa_handler = report_again;
    action.sa_flags = SA_RESETHAND;  // the second abort ends the process
    sigemptyset(&action.sa_mask);
    sigaction(SIGABRT, &action, nullptr);
    failure::report_out_of_memory(1);
}

struct alignas(256) wide_block {
    char bytes[256];
};

int nothrow_new() {
    volatile std::size_t size = unsatisfiable_size;
    if (::operator new(size, std::nothrow) != nullptr) return 4;
    if (::operator new[](size, std::nothrow) != nullptr) return 5;
    if (::operator new(size, std::align_val_t{64}, std::nothrow) != nullptr) return 6;
    if (::operator new[](size, std::align_val_t{64}, std::nothrow) != nullptr) return 7;
    auto* wide = new wide_block[3];
    const bool aligned = reinterpret_cast<std::uintptr_t>(wide) % alignof(wide_block) == 0;
    delete[] wide;
    return aligned ? 0 : 8;
}

int closed_standard_error() {
    ::close(2);
    raise_and_catch("nobody reads this");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string_view scenario = argv[1];
    if (scenario == "two_failures") return two_failures();
    if (scenario == "long_message") return long_message();
    if (scenario == "two_threads_at_once") return two_threads_at_once();
    if (scenario == "nested_failure") return nested_failure();
    if (scenario == "uncaught_at_boundary") return uncaught_at_boundary();
    if (scenario == "out_of_memory_in_new") return out_of_memory_in_new();
    if (scenario == "out_of_memory_twice") return out_of_memory_twice();
    if (scenario == "out_of_memory_under_address_space_limit") return out_of_memory_under_address_space_limit();
    if (scenario == "nothrow_new") return nothrow_new();
    if (scenario == "closed_standard_error") return closed_standard_error();
    return 2;
}
