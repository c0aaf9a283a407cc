/*
 * Keeps a growable list of byte strings, reserving room in fixed steps, with a binary search that
 * reports an item collating equal to a text or the position where it would go.
 */
#include "storage/u_SimpleStrings2.h"

#include "storage/u_CodePage.h"

namespace varnolis {

void TSimpleStrings2::Grow() {
  if (Count() < capacity_) return;
  // An empty list first reserves 1000 slots and every later growth adds 10000, so capacity goes 0,
  // 1000, 11000, 21000.
  capacity_ += capacity_ < 10 ? 1000 : 10000;
  items_.reserve(static_cast<size_t>(capacity_));
}

int TSimpleStrings2::Add(std::string text) {
  Grow();
  items_.push_back(std::move(text));
  return Count() - 1;
}

void TSimpleStrings2::Insert(int index, std::string text) {
  Grow();
  items_.insert(items_.begin() + index, std::move(text));
}

bool TSimpleStrings2::Find(std::string_view text, int& index) const {
  int lo = 0;
  int hi = Count() - 1;
  bool found = false;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    const int c = CollateCompare(items_[static_cast<size_t>(mid)], text);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      // On a match, lo becomes mid while hi is already mid - 1, so the loop ends and index is that
      // match.
      if (c == 0) {
        found = true;
        lo = mid;
      }
    }
  }
  index = lo;
  return found;
}

void TSimpleStrings2::Clear() {
  std::vector<std::string>().swap(items_);
  capacity_ = 0;
}

void TSimpleStrings2::EmptyAll() {
  for (auto& item : items_) std::string().swap(item);
}

}  // namespace varnolis
