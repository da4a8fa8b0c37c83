#pragma once
// How the threads a program created end with their process: each at its
// next call into the system, which throws ThreadEnded to unwind it.

namespace win32 {

// For a call into a process that is ending: true once on a thread that
// CreateThread started, for the call that is to end it.
bool TakeThreadEnd();

} // namespace win32
