// String compression of index data: the "SPIS" container with LH5-coded data, used by the
// postings (long lists) and content (every block) files.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace varnolis {

// Expansion failed; what() carries the message of the container format.
class CompressError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The 21-byte container header followed by the LH5-coded data, or the input unchanged when
// it is shorter than 21 bytes, does not shrink, or coding fails. Never longer than the input.
std::string CompressString(std::string_view data);

// The uncompressed data of a container; any input that is no container (21 bytes or less,
// or without the "SPIS" 0x1A signature) is returned unchanged.
// Throws CompressError on a damaged or unsupported container.
std::string ExpandString(std::string_view data);

// True when `data` begins with the signature and method of an LH5 container
// ("SPIS", 0x1A, "LH5").
bool IsLh5Container(std::string_view data);

}  // namespace varnolis
