// TSimpleStrings2: a growable array of byte strings, used by the index writers to collect
// entries between saves. Find is a binary search that assumes the items are sorted by the
// program's collation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varnolis {

class TSimpleStrings2 {
 public:
  TSimpleStrings2() = default;
  virtual ~TSimpleStrings2() = default;

  // Appends at the end; returns the new item's index (count - 1).
  int Add(std::string text);
  // Inserts at index (0..count), shifting later items up.
  void Insert(int index, std::string text);
  // REQUIRES: 0 <= index < Count().
  const std::string& Get(int index) const { return items_[static_cast<size_t>(index)]; }
  std::string& GetMutable(int index) { return items_[static_cast<size_t>(index)]; }
  // Binary search over sorted items: true with the equal item's index, or false with the
  // insertion position that keeps the order.
  virtual bool Find(std::string_view text, int& index) const;
  // Frees all items; count and capacity become 0.
  void Clear();
  // Sets every item to the empty string (releasing its memory); the count stays.
  void EmptyAll();

  int Count() const { return static_cast<int>(items_.size()); }
  int Capacity() const { return capacity_; }

 private:
  void Grow();

  std::vector<std::string> items_;  // slots 0..count-1
  int capacity_ = 0;                // allocated slots, grown in the fixed steps of the format
};

}  // namespace varnolis
