#include "grid/u_GridFilters.h"

#include <string>
#include <unordered_set>

namespace varnolis {

int RemoveRows(TGridData& grid, const std::function<bool(int row)>& drop) {
  const int cols = grid.ColCount();
  int kept = 1;
  for (int row = 1; row < grid.RowCount(); ++row) {
    if (drop(row)) continue;
    if (kept != row) {
      for (int c = 0; c < cols; ++c) {
        grid.SetCell(c, kept, grid.Cell(c, row));
        grid.SetNumber(c, kept, grid.Number(c, row));
      }
    }
    ++kept;
  }
  const int removed = grid.RowCount() - kept;
  grid.SetSize(cols, kept);
  return removed;
}

int RemoveDuplicateRows(TGridData& grid, int name_col, int size_col, int date_col) {
  std::unordered_set<std::string> seen;
  return RemoveRows(grid, [&](int row) {
    std::string key = grid.Cell(name_col, row);
    key.push_back('\0');
    key += grid.Cell(size_col, row);
    key.push_back('\0');
    key += grid.Cell(date_col, row);
    return !seen.insert(std::move(key)).second;
  });
}

}  // namespace varnolis
