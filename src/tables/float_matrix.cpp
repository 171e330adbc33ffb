#include "tables/float_matrix.hpp"

#include <utility>

#include "tables/index_out_of_bounds.hpp"

namespace tables {

float_matrix::float_matrix(float_storage storage, std::size_t records, std::size_t columns,
                           std::ptrdiff_t record_stride, std::ptrdiff_t column_stride, std::size_t origin) noexcept
    : storage_(std::move(storage)),
      records_(records),
      columns_(columns),
      record_stride_(record_stride),
      column_stride_(column_stride),
      origin_(origin) {}

float_matrix float_matrix::row_major(float_storage storage, std::size_t records, std::size_t columns) noexcept {
    return float_matrix(std::move(storage), records, columns, static_cast<std::ptrdiff_t>(columns), 1, 0);
}

float_matrix float_matrix::without_records(std::size_t columns) noexcept {
    return float_matrix(float_storage(), 0, columns, 0, 0, 0);
}

double float_matrix::at(std::size_t record, std::size_t column) const {
    if (record >= records_) raise_index_out_of_bounds(record, records_);
    if (column >= columns_) raise_index_out_of_bounds(column, columns_);
    return value(record, column);
}

void float_matrix::require_column(std::size_t column) const {
    if (column >= columns_) raise_index_out_of_bounds(column, columns_);
}

float_matrix::column_view float_matrix::column(std::size_t column) const {
    require_column(column);
    return column_view(storage_.data(),
                       static_cast<std::ptrdiff_t>(origin_) + static_cast<std::ptrdiff_t>(column) * column_stride_,
                       record_stride_);
}

float_vector float_matrix::copy_record(std::size_t record, std::size_t first_column) const {
    if (record >= records_) raise_index_out_of_bounds(record, records_);
    if (first_column > columns_) raise_index_out_of_bounds(first_column, columns_);
    float_vector copy(columns_ - first_column);
    for (std::size_t column = first_column; column < columns_; ++column) copy[column - first_column] = value(record, column);
    return copy;
}

}  // namespace tables
