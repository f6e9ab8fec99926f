// What a Windows component's numbers mean, said for the user: an HRESULT by
// its name and what it says ("0x8002000E，DISP_E_BADPARAMCOUNT：参数个数不对"),
// and a VARIANT's type by its name and what it holds ("VT_EMPTY（没有值）").
#pragma once

#include <QString>

#include <cstdint>

namespace settlement {

// "0x8002000E，DISP_E_BADPARAMCOUNT：参数个数不对"; "0x80040201" alone for a
// number that has no name here. For a failure in the interface's own range
// (FACILITY_ITF), "0x80040201，组件自定义的错误码 513"; for a Win32 error
// wrapped in an HRESULT, the Win32 error's name and text.
QString hresultText(std::uint32_t hresult);

// The name alone, or empty.
QString hresultName(std::uint32_t hresult);

// "VT_EMPTY（没有值）", "VT_I4（32 位整数）", "VT_ARRAY|VT_VARIANT（数组）",
// "VT_BSTR|VT_BYREF（文本的引用）".
QString variantTypeText(std::uint16_t type);

// "126（ERROR_MOD_NOT_FOUND：找不到指定的模块）", or the number alone.
QString win32ErrorText(std::uint32_t error);

} // namespace settlement
