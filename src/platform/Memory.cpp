#include "platform/Memory.h"

#include <malloc.h>

namespace varnolis::platform {

void TuneAllocator() {
  // Blocks up to 256 MiB come from the heap rather than from their own mappings, the top of
  // the heap is given back only past 512 MiB of free space, and the heap grows 64 MiB at a
  // time. Peak memory stays what the run holds at its largest.
  ::mallopt(M_MMAP_THRESHOLD, 256 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 512 << 20);
  ::mallopt(M_TOP_PAD, 64 << 20);
}

}  // namespace varnolis::platform
