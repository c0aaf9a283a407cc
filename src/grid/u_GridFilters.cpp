/*
 * Removes data rows of a grid through a predicate that is asked once per row in row order, keeping
 * the title row and the order of the rest; duplicate removal drops each row whose three key cells
 * were already seen.
 */
#include "grid/u_GridFilters.h"

#include <string>
#include <unordered_set>
#include <vector>

namespace varnolis {

int RemoveRows(TGridData& grid, const std::function<bool(int row)>& drop) {
  std::vector<int32_t> kept;
  for (int row = 1; row < grid.RowCount(); ++row)
    if (!drop(row)) kept.push_back(row);
  const int removed = grid.RowCount() - 1 - static_cast<int>(kept.size());
  if (grid.RowCount() > 0 && removed > 0) grid.ArrangeRows(kept);
  return removed;
}

int RemoveDuplicateRows(TGridData& grid, int name_col, int size_col, int date_col) {
  std::unordered_set<std::string> seen;
  return RemoveRows(grid, [&](int row) {
    std::string key(grid.Cell(name_col, row));
    // The zero bytes between the cells keep "ab" with "c" apart from "a" with "bc".
    key.push_back('\0');
    key += grid.Cell(size_col, row);
    key.push_back('\0');
    key += grid.Cell(date_col, row);
    return !seen.insert(std::move(key)).second;
  });
}

}  // namespace varnolis
