/*
 * Copies the three inputs through copy_input, runs the merge on the copies alone and wraps its
 * result for Python.
 */
#include "python_module/merge_function.hpp"

#include "merging/multithreaded_merging.hpp"
#include "python_module/input_copy.hpp"
#include "python_module/result_buffer.hpp"
#include "tables/float_matrix.hpp"

namespace python_module {

owned_ref merge_points_removing_overlap(accepted_array&& connected_crop_rows, accepted_array&& points_in_rows,
                                        accepted_array&& row_information, double tolerance,
                                        std::uint64_t num_threads) {
    // Locals end in reverse order, on success and on failure alike: the copies
    // (row_information's first), then the inputs (row_information's first).
    accepted_array connected_input(std::move(connected_crop_rows));
    // The parameters are mere references; without these moves the arrays would stay held until the
    // caller's own objects end.
    accepted_array points_input(std::move(points_in_rows));
    accepted_array row_information_input(std::move(row_information));

    const tables::float_matrix connected_copy = copy_input(connected_input.layout());
    const tables::float_matrix points_copy = copy_input(points_input.layout());
    // All three copies exist at once, a 1000 by 3 input adding 24000 bytes; if this one fails, the
    // earlier two are freed during unwinding.
    const tables::float_matrix row_information_copy = copy_input(row_information_input.layout());

    // The result is wrapped before any local ends, so inputs and copies are still held meanwhile.
    return wrap_result(
        merging::multithreaded_merging(connected_copy, points_copy, row_information_copy, tolerance, num_threads));
}

}  // namespace python_module
