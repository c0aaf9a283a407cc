// Allocator settings of the programs.
#pragma once

namespace varnolis::platform {

// Keeps large freed blocks in the process for reuse instead of returning them to the system
// at once. A cataloguing run builds and drops buffers of many megabytes at every save, and
// each fresh page costs a fault; on virtual machines faults are dear (a names-only run of
// 1,000,000 files took 110,000 of them, 70,000 with these settings). Call once at start-up.
void TuneAllocator();

}  // namespace varnolis::platform
