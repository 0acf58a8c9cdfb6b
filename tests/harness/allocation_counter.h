#pragma once
// Counts the program's C++ heap allocations: a test executable that calls allocationCount()
// links in replacements of every global operator new and delete (plain, array, nothrow,
// sized). C allocations made inside system libraries are not seen.
namespace harness {

long allocationCount();

}  // namespace harness
