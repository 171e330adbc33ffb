#pragma once

#include "failure/report_state.hpp"
#include "failure/report_writer.hpp"

namespace failure {

// Appends the calling thread's stack trace to a report.
//
// short_form: the frames from `raise_site` (a return address into the code that
// raised the failure) outward, without the reporting machinery inside it and
// without the C library's thread and process start-up frames at the far end;
// each frame by its symbol and its place in its object file.
// full_form: every frame, with its absolute address, symbol offset and the
// object file's full path.
//
// Names are demangled. The demangler of the C++ runtime takes its few bytes
// from malloc, never from operator new, so it cannot re-enter the
// out-of-memory report; when malloc fails as well, the name is shown mangled.
// Nothing else here allocates, and symbol tables are read from the object
// files without mapping them (elf_symbols.hpp).
void append_stack_trace(report_writer& out, trace_form form, const void* raise_site) noexcept;

}  // namespace failure
