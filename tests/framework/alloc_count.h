// Counts the allocations of the test binary: operator new is replaced in
// alloc_count.cpp, its own file so that no caller sees malloc and free
// behind the operators.
#pragma once

namespace kiv::test {

// Number of operator new calls so far, in any thread.
long allocationCount();

}  // namespace kiv::test
