// Handing freed heap back to the system. The allocator keeps what a big
// answer needed (its document, its copies) for reuse; after a run nothing
// of that size is needed again soon, so it goes back.
#pragma once

#include <cstddef>

namespace settlement {

// Returns every free page of every heap arena to the system. Costs a walk
// over the heap: call it after big frees, not after every small one.
void giveBackFreedMemory();

// Blocks of this size and more are mapped and unmapped on their own, never
// kept in a heap: left to itself the allocator raises this bound after each
// big block it frees, until blocks of tens of megabytes stay in the heap of
// whichever thread freed them, out of reach of giveBackFreedMemory. Called
// once, before the first big answer; later calls change nothing.
void keepBigBlocksOutOfTheHeap();
inline constexpr std::size_t OwnMappingFromBytes = 1024 * 1024;

// Documents whose text is at least this long trim the heap when released.
inline constexpr std::size_t TrimAfterCharacters = 1024 * 1024;

} // namespace settlement
