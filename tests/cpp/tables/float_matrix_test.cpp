/*
 * Checks a matrix that reads its values from flat storage through an origin and one stride per
 * axis, so that column order and reversed axes need no copying. The value of a record and column
 * lies at origin + record * record stride + column * column stride.
 */
#include "tables/float_matrix.hpp"

#include <vector>

#include <gtest/gtest.h>

#include "failure/internal_failure.hpp"

namespace {

tables::float_matrix column_major_2x3() {
    // [[1, 2, 3], [4, 5, 6]] stored column by column.
    tables::float_storage storage = tables::float_storage::allocate(6);
    const double values[] = {1, 4, 2, 5, 3, 6};
    for (int i = 0; i < 6; ++i) storage.data()[i] = values[i];
    // Two records, three columns, strides 1 and 2, origin 0: record 0, column 2 is at index 4,
    // which holds 3.
    return tables::float_matrix(std::move(storage), 2, 3, 1, 2, 0);
}

TEST(FloatMatrix, ReadsByRecordAndColumnWhateverTheStorageOrder) {
    const tables::float_matrix matrix = column_major_2x3();
    EXPECT_EQ(matrix.at(0, 2), 3.0);
    EXPECT_EQ(matrix.at(1, 0), 4.0);
    EXPECT_EQ(matrix.copy_record(1, 1), tables::float_vector(std::vector<double>{5, 6}));
}

TEST(FloatMatrix, ReadingPastTheEndRaisesIndexOutOfBounds) {
    const tables::float_matrix matrix = column_major_2x3();
    // Index 2 lies inside the six stored values, so the check has to be made per axis, not against
    // the storage.
    EXPECT_THROW(matrix.at(2, 0), failure::internal_failure);
    EXPECT_THROW(matrix.at(0, 3), failure::internal_failure);
    EXPECT_THROW(matrix.require_column(3), failure::internal_failure);
    EXPECT_NO_THROW(matrix.require_column(2));
}

TEST(FloatMatrix, ReversedAxisKeepsElementPositions) {
    // [[1, 2], [3, 4]] with records stored last first: origin at record 0 = index 2.
    tables::float_storage storage = tables::float_storage::allocate(4);
    const double values[] = {3, 4, 1, 2};
    for (int i = 0; i < 4; ++i) storage.data()[i] = values[i];
    const tables::float_matrix matrix(std::move(storage), 2, 2, -2, 1, 2);
    // 2 + 0 * -2 + 0 = 2 holds 1; record 1, column 1 is at 2 - 2 + 1 = 1, which holds 4.
    EXPECT_EQ(matrix.at(0, 0), 1.0);
    EXPECT_EQ(matrix.at(1, 1), 4.0);
}

TEST(FloatMatrix, BothAxesReversedReadByIndexThroughEveryAccessor) {
    // [[1, 2, 3], [4, 5, 6]] stored as 6 5 4 3 2 1: record stride -3, column stride -1, origin 5.
    tables::float_storage storage = tables::float_storage::allocate(6);
    const double values[] = {6, 5, 4, 3, 2, 1};
    for (int i = 0; i < 6; ++i) storage.data()[i] = values[i];
    const tables::float_matrix matrix(std::move(storage), 2, 3, -3, -1, 5);
    EXPECT_EQ(matrix.at(0, 0), 1.0);
    EXPECT_EQ(matrix.at(1, 2), 6.0);
    const tables::float_matrix::column_view second_column = matrix.column(1);
    EXPECT_EQ(second_column[0], 2.0);
    EXPECT_EQ(second_column[1], 5.0);
    EXPECT_EQ(matrix.copy_record(1), tables::float_vector(std::vector<double>{4, 5, 6}));
    // A start column equal to the column count is allowed and gives an empty vector.
    EXPECT_EQ(matrix.copy_record(0, 3), tables::float_vector());
    EXPECT_THROW(matrix.column(3), failure::internal_failure);
}

}  // namespace
