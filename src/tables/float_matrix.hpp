#pragma once

#include <cstddef>
#include <cstdint>

#include "tables/float_storage.hpp"
#include "tables/float_vector.hpp"

namespace tables {

// Owned two-dimensional float64 values with a record count, a column count and
// a signed element stride per axis. Element [i, j] sits at
// origin + i * record_stride + j * column_stride within the storage, so a copy
// can keep its source's storage order (column-major, reversed) or be row-major.
// Tables are read by record and column index only.
class float_matrix {
public:
    float_matrix() noexcept = default;
    // The caller guarantees that every element position lies inside `storage`.
    float_matrix(float_storage storage, std::size_t records, std::size_t columns, std::ptrdiff_t record_stride,
                 std::ptrdiff_t column_stride, std::size_t origin) noexcept;

    // records x columns values laid out record by record; strides (columns, 1).
    static float_matrix row_major(float_storage storage, std::size_t records, std::size_t columns) noexcept;
    // No records, `columns` columns, no storage, both strides 0.
    static float_matrix without_records(std::size_t columns) noexcept;

    std::size_t records() const noexcept { return records_; }
    std::size_t columns() const noexcept { return columns_; }
    std::ptrdiff_t record_stride() const noexcept { return record_stride_; }
    std::ptrdiff_t column_stride() const noexcept { return column_stride_; }
    std::size_t origin() const noexcept { return origin_; }

    // Checked read: a record or column that does not exist raises index_out_of_bounds.
    double at(std::size_t record, std::size_t column) const;
    // Raises index_out_of_bounds unless the table has column `column`; lets a
    // scan check a column once and then read it unchecked for every record.
    void require_column(std::size_t column) const;
    // Unchecked read, for indices the caller has proven valid.
    double value(std::size_t record, std::size_t column) const noexcept {
        return storage_.data()[static_cast<std::ptrdiff_t>(origin_) +
                               static_cast<std::ptrdiff_t>(record) * record_stride_ +
                               static_cast<std::ptrdiff_t>(column) * column_stride_];
    }

    // One column read in place: a scan checks the column once and then reads
    // it for every record without a check, from values held in registers.
    class column_view {
    public:
        // Unchecked, for a record index below records().
        double operator[](std::size_t record) const noexcept {
            return data_[offset_ + static_cast<std::ptrdiff_t>(record) * record_stride_];
        }
        // Where record 0's value sits (in a table with records), and the step
        // in values from one record to the next.
        const double* front() const noexcept { return data_ + offset_; }
        std::ptrdiff_t record_stride() const noexcept { return record_stride_; }

    private:
        friend class float_matrix;
        column_view(const double* data, std::ptrdiff_t offset, std::ptrdiff_t record_stride) noexcept
            : data_(data), offset_(offset), record_stride_(record_stride) {}

        const double* data_;
        std::ptrdiff_t offset_;  // of record 0 of the column
        std::ptrdiff_t record_stride_;
    };
    // Checked: raises index_out_of_bounds unless the table has column `column`.
    column_view column(std::size_t column) const;

    // Copy of record `record` from column `first_column` to the last (checked).
    float_vector copy_record(std::size_t record, std::size_t first_column = 0) const;

    const float_storage& storage() const noexcept { return storage_; }
    // Hands the storage on; the matrix keeps its shape but must not be read after.
    float_storage take_storage() noexcept { return std::move(storage_); }

private:
    float_storage storage_;
    std::size_t records_ = 0;
    std::size_t columns_ = 0;
    std::ptrdiff_t record_stride_ = 0;
    std::ptrdiff_t column_stride_ = 0;
    std::size_t origin_ = 0;
};

}  // namespace tables
