// TSimpleStrings: a growable array of (text, id) pairs kept sorted by text in the program's
// collation; AddUnique gives each distinct text a number from a caller's counter.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varnolis {

class TSimpleStrings {
 public:
  struct Pair {
    std::string Text;  // owned byte string
    int32_t Id;        // number given when the text was first added
  };

  TSimpleStrings() = default;
  virtual ~TSimpleStrings() = default;

  // The Id of `text` if present; otherwise inserts (text, counter) in order, increments the
  // counter and returns the new Id.
  int32_t AddUnique(std::string_view text, int32_t& counter);
  // Binary search: true with the equal item's index, or false with the insertion position.
  virtual bool Find(std::string_view text, int& index) const;
  // REQUIRES: 0 <= index < Count().
  const std::string& GetText(int index) const { return items_[static_cast<size_t>(index)].Text; }
  int32_t GetId(int index) const { return items_[static_cast<size_t>(index)].Id; }

  int Count() const { return static_cast<int>(items_.size()); }
  int Capacity() const { return capacity_; }

 private:
  std::vector<Pair> items_;  // sorted by Text
  int capacity_ = 0;         // allocated slots, grown in the fixed steps of the format
};

}  // namespace varnolis
