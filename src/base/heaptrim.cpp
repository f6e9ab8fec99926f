#include "base/heaptrim.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace settlement {

void keepBigBlocksOutOfTheHeap()
{
#if defined(__GLIBC__)
    static const bool done = [] {
        // A fixed bound also stops the allocator from raising the trim
        // threshold with it.
        mallopt(M_MMAP_THRESHOLD, int(OwnMappingFromBytes));
        return true;
    }();
    (void)done;
#endif
}

void giveBackFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace settlement
