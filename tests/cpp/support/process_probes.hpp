#pragma once

// Test helpers that look at the process itself: its threads and what it
// writes to file descriptor 2.

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>

namespace test_support {

// The ids of this process's threads, from /proc/self/task.
inline std::set<pid_t> process_thread_ids() {
    std::set<pid_t> ids;
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr) return ids;
    while (const dirent* entry = ::readdir(tasks))
        if (entry->d_name[0] != '.') ids.insert(static_cast<pid_t>(std::stol(entry->d_name)));
    ::closedir(tasks);
    return ids;
}

// Number of threads of this process.
inline std::size_t process_thread_count() { return process_thread_ids().size(); }

// Everything a file holds, read by position so that its offset stays as it is.
inline std::string whole_file_text(std::FILE* file) {
    std::string content;
    char buffer[4096];
    for (off_t offset = 0;;) {
        const ssize_t got = ::pread(::fileno(file), buffer, sizeof buffer, offset);
        if (got <= 0) break;
        content.append(buffer, static_cast<std::size_t>(got));
        offset += got;
    }
    return content;
}

// The kernel's state letter of one thread of this process: 'R' running or
// runnable, 'S' asleep, ...; '?' when it cannot be read.
inline char thread_state(pid_t id) {
    std::ifstream stat("/proc/self/task/" + std::to_string(id) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // "ID (NAME) STATE ...", where the name may itself hold parentheses.
    const std::size_t name_end = text.rfind(')');
    return name_end == std::string::npos || name_end + 2 >= text.size() ? '?' : text[name_end + 2];
}

// The thread count once it has reached `expected`, or the last count seen if
// it does not within a few seconds. A joined thread has finished its work but
// the kernel may list it for a moment longer, and a listing taken meanwhile
// can also skip entries.
inline std::size_t settled_thread_count(std::size_t expected) {
    std::size_t count = process_thread_count();
    for (int attempt = 0; attempt < 5000 && count != expected; ++attempt) {
        ::usleep(1000);
        count = process_thread_count();
    }
    return count;
}

// The thread count once it has stayed the same for a little while: a baseline
// to compare with. Some runtimes (the thread sanitizer's) start a helper
// thread of their own along with the first new thread, so start one pool
// before taking it.
inline std::size_t stable_thread_count() {
    std::size_t count = process_thread_count();
    for (int same = 0, attempt = 0; same < 20 && attempt < 5000; ++attempt) {
        ::usleep(1000);
        const std::size_t now = process_thread_count();
        same = now == count ? same + 1 : 0;
        count = now;
    }
    return count;
}

// Sends file descriptor 2 to a temporary file while it lives; text() reads
// back what was written so far.
class captured_stderr {
public:
    captured_stderr() : file_(std::tmpfile()), saved_(::dup(2)) {
        std::fflush(stderr);
        ::dup2(::fileno(file_), 2);
    }
    captured_stderr(const captured_stderr&) = delete;
    captured_stderr& operator=(const captured_stderr&) = delete;
    ~captured_stderr() {
        restore();
        std::fclose(file_);
    }

    std::string text() {
        std::fflush(stderr);
        return whole_file_text(file_);
    }

    void restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
    }

private:
    std::FILE* file_;
    int saved_;
};

inline std::size_t count_occurrences(std::string_view text, std::string_view part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

}  // namespace test_support
