// Handing freed heap back to the system. The allocator keeps what a big
// answer needed (its document, its copies) for reuse; after a run nothing
// of that size is needed again soon, so it goes back.
#pragma once

#include <cstddef>

// Returns every free page of every heap arena to the system. Costs a walk
// over the heap: call it after big frees, not after every small one.
void giveBackFreedMemory();

// Documents whose text is at least this long trim the heap when released.
inline constexpr std::size_t TrimAfterCharacters = 1024 * 1024;
