/* The vendor's own library that a test component imports: it lies beside
 * the component and needs vendorreader.dll, which no prefix has. */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

__declspec(dllimport) int vendor_reader_open(void);

__declspec(dllexport) int vendor_core_version(void)
{
    return vendor_reader_open() + 1;
}
