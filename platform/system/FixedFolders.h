// FixedFolders: the folders every real system has, supplied by the stand-in system in its
// sandbox so that a fresh ORVEX_ROOT behaves like a freshly installed machine.
#pragma once

namespace orvex::sys {

// supplyFixedFolders creates, under ORVEX_ROOT, the fixed folders that a real system always
// has and that are still missing: "/tmp" (mode 01777, as every system's), "/var" and
// "/var/lib" (0755). Without ORVEX_ROOT, on the real system, it does nothing; it never creates
// ORVEX_ROOT itself. Failures are left to whoever then uses the folders.
void supplyFixedFolders();

} // namespace orvex::sys
