// What the helper reports of a component, put in words for the user: why its
// methods do not match the settlement interface, the windows it shows, and
// an answer that is no text.
#pragma once

#include <QString>

#include <cstdint>

namespace settlement {

// The helper's binding report (helper/binding.h: the way, the problem lines,
// the method lines, the interface's name), as one sentence:
// "Divide 在组件里有 2 个参数，接口要 1 个。组件接口 _Settlement（dispinterface，
// 按名称调用）的方法：OpenDevice（0 个参数）、…".
QString bindingMismatchText(std::uint32_t way, const QString &problems, const QString &methods,
                            const QString &interfaceName);

// The helper's windows report (one line per window: its title and its texts,
// separated by tabs) as "组件打开了窗口“读卡器”：“请插入社保卡”"; empty when
// there are none.
QString windowsText(const QString &lines);

// A call's answer of a VARIANT type that holds no text (the helper's
// NotText: the type, the error code or conversion result, the value
// converted), as "返回值是 VT_I4（32 位整数）12，不是文本".
QString notTextText(std::uint16_t type, std::uint32_t detail, const QString *converted);

// Why a text with a NUL in it is not taken as the output, or empty when it
// has none: "返回的文本长 3000 个字符，第 57 个字符之后全是 NUL……".
QString nulProblem(const QString &text);

} // namespace settlement
