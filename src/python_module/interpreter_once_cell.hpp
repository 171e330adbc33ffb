#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <atomic>
#include <mutex>

namespace python_module {

// A process-wide value set up once, on first use, by code that needs the
// interpreter lock. A thread that finds the cell empty gives the interpreter
// lock up before it waits for the cell's mutex, so two threads whose first uses
// meet cannot deadlock: nobody ever waits for the mutex while holding the
// interpreter lock. A set-up that throws leaves the cell empty; the next use
// tries again. A filled cell costs one acquiring load.
//
// Declare cells `constinit` at namespace scope: the members are constant
// initialised, so no guard of a function-local static stands in the way.
template <class T>
class interpreter_once_cell {
public:
    constexpr interpreter_once_cell() noexcept = default;
    interpreter_once_cell(const interpreter_once_cell&) = delete;
    interpreter_once_cell& operator=(const interpreter_once_cell&) = delete;

    // Called with the interpreter lock held; `setup()` runs with it held too.
    template <class Setup>
    const T& get(Setup&& setup) {
        // Acquire: pairs with the release store below, so value_ is complete.
        if (ready_.load(std::memory_order_acquire)) return value_;
        return set_up(setup);
    }

    // The value once a set-up has succeeded, else null; never sets anything up.
    const T* peek() const noexcept { return ready_.load(std::memory_order_acquire) ? &value_ : nullptr; }

private:
    template <class Setup>
    const T& set_up(Setup& setup) {
        PyThreadState* thread_state = PyEval_SaveThread();
        std::unique_lock<std::mutex> lock(mutex_);
        PyEval_RestoreThread(thread_state);
        // Relaxed: the mutex orders this against the store of an earlier set-up.
        if (!ready_.load(std::memory_order_relaxed)) {
            value_ = setup();
            ready_.store(true, std::memory_order_release);
        }
        return value_;
    }

    std::atomic<bool> ready_{false};
    std::mutex mutex_;
    T value_{};
};

}  // namespace python_module
