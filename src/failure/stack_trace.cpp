#include "failure/stack_trace.hpp"

#include <cxxabi.h>
#include <dlfcn.h>
#include <sys/auxv.h>
#include <unwind.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "failure/elf_symbols.hpp"

namespace failure {
namespace {

constexpr int max_frames = 256;

struct frame {
    std::uintptr_t address;  // where the frame resumes (return address), or the faulting instruction
    std::uintptr_t lookup;   // an address inside the call instruction, for the symbol lookup
};

struct frame_list {
    frame frames[max_frames];
    int count = 0;
    bool truncated = false;
};

_Unwind_Reason_Code collect_frame(_Unwind_Context* context, void* list_pointer) {
    auto& list = *static_cast<frame_list*>(list_pointer);
    int before_instruction = 0;
    const std::uintptr_t address = _Unwind_GetIPInfo(context, &before_instruction);
    if (address == 0) return _URC_END_OF_STACK;
    if (list.count == max_frames) {
        list.truncated = true;
        return _URC_END_OF_STACK;
    }
    // A return address points past the call; one byte back is inside it, which
    // keeps the lookup in the caller when the call is a function's last instruction.
    const std::uintptr_t lookup = before_instruction != 0 ? address : address - 1;
    list.frames[list.count++] = {address, lookup};
    return _URC_NO_REASON;
}

std::string_view base_name(const char* path) noexcept {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

bool in_c_library(const frame& f) noexcept {
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(f.lookup), &info) == 0 || info.dli_fname == nullptr) return false;
    const std::string_view name = base_name(info.dli_fname);
    return name.starts_with("libc.so") || name.starts_with("libc-");
}

// The main thread's outermost frame is the program's entry stub, which calls
// the C library's start-up code a few instructions after the entry address.
bool in_entry_stub(const frame& f) noexcept {
    const std::uintptr_t entry = ::getauxval(AT_ENTRY);
    return entry != 0 && f.lookup >= entry && f.lookup - entry < 64;
}

// Names the frames of one trace, keeping the symbol table of the object file
// met last: neighbouring frames mostly lie in the same object.
class frame_namer {
public:
    struct place {
        const char* object_path = nullptr;
        std::uintptr_t object_offset = 0;
        const char* symbol = nullptr;
        std::uintptr_t symbol_offset = 0;
    };

    place locate(std::uintptr_t address) noexcept {
        place result;
        Dl_info info{};
        link_map* object = nullptr;
        if (dladdr1(reinterpret_cast<void*>(address), &info, reinterpret_cast<void**>(&object), RTLD_DL_LINKMAP) == 0 ||
            info.dli_fbase == nullptr) {
            return result;
        }
        result.object_path = info.dli_fname;
        result.object_offset = address - reinterpret_cast<std::uintptr_t>(info.dli_fbase);
        if (info.dli_fbase != table_base_) {
            // The main program's link map has no name; its file is still reachable.
            const bool main_program = object != nullptr && object->l_name != nullptr && object->l_name[0] == '\0';
            table_.emplace(main_program ? "/proc/self/exe" : info.dli_fname, info.dli_fbase);
            table_base_ = info.dli_fbase;
        }
        if (const std::optional<elf_symbols::symbol> found = table_->find(address)) {
            result.symbol = found->name;
            result.symbol_offset = found->offset;
        } else if (info.dli_sname != nullptr && info.dli_saddr != nullptr) {
            result.symbol = info.dli_sname;
            result.symbol_offset = address - reinterpret_cast<std::uintptr_t>(info.dli_saddr);
        }
        return result;
    }

private:
    const void* table_base_ = nullptr;
    std::optional<elf_symbols> table_;
};

void append_symbol(report_writer& out, const char* symbol) noexcept {
    if (symbol == nullptr) {
        out.append("<unknown>");
        return;
    }
    int status = 0;
    char* readable = abi::__cxa_demangle(symbol, nullptr, nullptr, &status);
    out.append(status == 0 && readable != nullptr ? readable : symbol);
    std::free(readable);
}

void append_frame(report_writer& out, frame_namer& namer, int number, const frame& f, bool full) noexcept {
    const frame_namer::place place = namer.locate(f.lookup);
    out.append(number < 10 ? "   " : number < 100 ? "  " : " ");
    out.append_decimal(static_cast<std::uint64_t>(number));
    out.append(": ");
    if (full) {
        out.append_hex(f.address, 2 * sizeof f.address);
        out.append(" ");
    }
    append_symbol(out, place.symbol);
    if (full && place.symbol != nullptr) {
        out.append("+");
        out.append_hex(place.symbol_offset);
    }
    if (place.object_path != nullptr) {
        out.append(" (");
        out.append(full ? std::string_view(place.object_path) : base_name(place.object_path));
        out.append("+");
        out.append_hex(place.object_offset);
        out.append(")");
    }
    out.append("\n");
}

}  // namespace

void append_stack_trace(report_writer& out, trace_form form, const void* raise_site) noexcept {
    if (form != trace_form::short_form && form != trace_form::full_form) return;
    frame_list list;
    _Unwind_Backtrace(collect_frame, &list);

    const bool full = form == trace_form::full_form;
    int first = 0;
    int end = list.count;
    if (!full) {
        // From the raise site outward; without it (an unusual call path), every frame.
        for (int i = 0; i < list.count; ++i) {
            if (list.frames[i].address == reinterpret_cast<std::uintptr_t>(raise_site)) {
                first = i;
                break;
            }
        }
        // Without the start-up frames of the thread or the process at the far end.
        if (!list.truncated) {
            if (end > first + 1 && in_entry_stub(list.frames[end - 1])) --end;
            while (end > first + 1 && in_c_library(list.frames[end - 1])) --end;
        }
    }

    out.append(full ? "full stack trace (most recent call first):\n" : "stack trace (most recent call first):\n");
    frame_namer namer;
    for (int i = first; i < end; ++i) append_frame(out, namer, i - first, list.frames[i], full);
    if (list.truncated) out.append("      ... further frames not shown\n");
}

}  // namespace failure
