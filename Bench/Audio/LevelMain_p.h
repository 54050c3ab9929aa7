// Hooks of the audio benchmarks' main (LevelMain.cpp): registrations that need the
// library's load-time state (a dispatch level) run from main, before the
// benchmarks' flags are read, not during static initialisation.
#pragma once

namespace benchlevel
{

using Hook = void (*)();

// Adds a hook; returns true, for a namespace-scope `const bool` to call it.
bool atStart(Hook hook);

} // namespace benchlevel
