/*
 * Keeps text and id pairs sorted by CollateCompare; Find binary-searches them and AddUnique
 * inserts new text at Find's position.
 */
#include "storage/u_SimpleStrings.h"

#include "storage/u_CodePage.h"

namespace varnolis {

bool TSimpleStrings::Find(std::string_view text, int& index) const {
  int lo = 0;
  int hi = Count() - 1;
  bool found = false;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    const int c = CollateCompare(items_[static_cast<size_t>(mid)].Text, text);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      // A match ends the loop at once, since lo = mid exceeds hi, so index names that item.
      if (c == 0) {
        found = true;
        lo = mid;
      }
    }
  }
  index = lo;
  return found;
}

int32_t TSimpleStrings::AddUnique(std::string_view text, int32_t& counter) {
  int index = 0;
  if (Find(text, index)) return GetId(index);
  if (Count() >= capacity_) {
    capacity_ += capacity_ < 10 ? 5 : 1000;
    items_.reserve(static_cast<size_t>(capacity_));
  }
  // Only new text consumes a number, so counter grows once per insertion.
  const int32_t id = counter++;
  items_.insert(items_.begin() + index, Pair{std::string(text), id});
  return id;
}

}  // namespace varnolis
