// Thinning a result grid: the search window's "Hide inaccessible files" and "Hide duplicated
// files" remove rows and keep the order of the others.
#pragma once

#include <functional>

#include "grid/u_ResultGrid.h"

namespace varnolis {

// Removes the data rows (row 1 on) for which `drop` holds, moving the later rows up with
// their numbers. Returns the number of rows removed.
int RemoveRows(TGridData& grid, const std::function<bool(int row)>& drop);

// Removes every data row whose cells in the three display columns (file name, size text,
// date text) equal, exactly, those of an earlier row. Returns the number removed.
int RemoveDuplicateRows(TGridData& grid, int name_col, int size_col, int date_col);

}  // namespace varnolis
