// The pool's classes of large blocks, seen by the process's exit actions.
#pragma once

namespace zun
{

// Exit action: returns the large classes' chunks to the system heap.
void releaseLargeSizeClasses() noexcept;

} // namespace zun
