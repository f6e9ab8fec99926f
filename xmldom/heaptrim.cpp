/*
 * Asks glibc to release free heap memory; elsewhere does nothing.
 */
#include "xmldom/heaptrim.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void giveBackFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}
