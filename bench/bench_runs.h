#pragma once

// How many times a benchmark runs: its own count, or once when VELMAR_BENCH_ONCE is set. The test suite
// runs every benchmark program so, at a small catalog, to prove that each still ends; its figures are not
// judged there.

#include <cstdlib>

namespace bench {

inline bool runOnce()
{
    static const bool once = std::getenv("VELMAR_BENCH_ONCE") != nullptr;
    return once;
}

inline int runs(int count)
{
    return runOnce() ? 1 : count;
}

} // namespace bench
