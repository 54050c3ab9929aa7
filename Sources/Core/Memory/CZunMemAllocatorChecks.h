// What test probes of system allocations need to know about the pool.
#pragma once

namespace zun
{

// True on this thread while the pool hands one of its blocks to the system heap
// (AddressSanitizer builds, where every pooled block is its own heap block). A
// probe that looks for system allocations on the audio path ignores those: they
// are pooled allocations, which the audio thread may make.
bool poolIsPassingThrough() noexcept;

} // namespace zun
