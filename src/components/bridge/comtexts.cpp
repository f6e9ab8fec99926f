/*
 * Turns HRESULTs, Win32 errors and VARIANT types into Chinese texts for the user, with the
 * symbolic name and the number kept for looking up. An HRESULT is first sought whole in its table,
 * and only then taken apart into facility and code, which may lead on to the Win32 table. The
 * tables are constant and nothing is stored between calls. A number without an entry still gives a
 * text, at least the number itself.
 */
#include "bridge/comtexts.h"

#include <iterator>

namespace settlement {

namespace {

// One table row. The pointers are to string literals, so a row found can be used for as long as
// the program runs.
struct Named
{
    std::uint32_t number;
    const char *name;
    const char16_t *text;
};

// The HRESULTs that COM, OLE Automation and a component's class factory give,
// with what Windows says of them.
const Named HResults[] = {
    {0x80004001, "E_NOTIMPL", u"没有实现"},
    {0x80004002, "E_NOINTERFACE", u"不支持此接口"},
    {0x80004003, "E_POINTER", u"无效指针"},
    {0x80004004, "E_ABORT", u"操作已中止"},
    {0x80004005, "E_FAIL", u"未指定的错误"},
    {0x8000FFFF, "E_UNEXPECTED", u"灾难性故障"},
    {0x8000000A, "E_PENDING", u"完成此操作所需的数据尚不可用"},
    {0x80010106, "RPC_E_CHANGED_MODE", u"线程的并发模式设置后不能再改"},
    {0x8001010E, "RPC_E_WRONG_THREAD", u"应用程序调用了一个为另一个线程封送的接口"},
    {0x80020001, "DISP_E_UNKNOWNINTERFACE", u"未知接口"},
    {0x80020003, "DISP_E_MEMBERNOTFOUND", u"找不到成员"},
    {0x80020004, "DISP_E_PARAMNOTFOUND", u"找不到参数"},
    {0x80020005, "DISP_E_TYPEMISMATCH", u"类型不匹配"},
    {0x80020006, "DISP_E_UNKNOWNNAME", u"未知名称"},
    {0x80020007, "DISP_E_NONAMEDARGS", u"不接受命名参数"},
    {0x80020008, "DISP_E_BADVARTYPE", u"变量类型错误"},
    {0x80020009, "DISP_E_EXCEPTION", u"发生异常"},
    {0x8002000A, "DISP_E_OVERFLOW", u"溢出"},
    {0x8002000B, "DISP_E_BADINDEX", u"索引无效"},
    {0x8002000C, "DISP_E_UNKNOWNLCID", u"未知语言"},
    {0x8002000D, "DISP_E_ARRAYISLOCKED", u"内存已锁定"},
    {0x8002000E, "DISP_E_BADPARAMCOUNT", u"参数个数不对"},
    {0x8002000F, "DISP_E_PARAMNOTOPTIONAL", u"参数不可省略"},
    {0x80020010, "DISP_E_BADCALLEE", u"被调用者无效"},
    {0x80020011, "DISP_E_NOTACOLLECTION", u"不是集合"},
    {0x80020012, "DISP_E_DIVBYZERO", u"除以零"},
    {0x80028019, "TYPE_E_UNSUPFORMAT", u"旧格式或无效的类型库"},
    {0x8002801D, "TYPE_E_LIBNOTREGISTERED", u"库没有注册"},
    {0x80028027, "TYPE_E_UNDEFINEDTYPE", u"类型未定义"},
    {0x8002802B, "TYPE_E_ELEMENTNOTFOUND", u"找不到元素"},
    {0x80029C4A, "TYPE_E_CANTLOADLIBRARY", u"加载类型库或 DLL 时出错"},
    {0x80040110, "CLASS_E_NOAGGREGATION", u"类不支持聚合"},
    {0x80040111, "CLASS_E_CLASSNOTAVAILABLE", u"类工厂无法提供请求的类"},
    {0x80040112, "CLASS_E_NOTLICENSED", u"类没有许可"},
    {0x80040154, "REGDB_E_CLASSNOTREG", u"没有注册类"},
    {0x800401F0, "CO_E_NOTINITIALIZED", u"尚未调用 CoInitialize"},
    {0x800401F9, "CO_E_ERRORINDLL", u"DLL 中出错"},
    {0x800401FD, "CO_E_OBJNOTCONNECTED", u"对象没有连接到服务器"},
};

// The Win32 errors that loading a DLL and calling a component meet.
const Named Win32Errors[] = {
    {2, "ERROR_FILE_NOT_FOUND", u"系统找不到指定的文件"},
    {3, "ERROR_PATH_NOT_FOUND", u"系统找不到指定的路径"},
    {5, "ERROR_ACCESS_DENIED", u"拒绝访问"},
    {6, "ERROR_INVALID_HANDLE", u"句柄无效"},
    {8, "ERROR_NOT_ENOUGH_MEMORY", u"存储空间不足，无法处理此命令"},
    {14, "ERROR_OUTOFMEMORY", u"存储空间不足，无法完成此操作"},
    {32, "ERROR_SHARING_VIOLATION", u"另一个程序正在使用此文件，进程无法访问"},
    {87, "ERROR_INVALID_PARAMETER", u"参数错误"},
    {122, "ERROR_INSUFFICIENT_BUFFER", u"传递给系统调用的数据区域太小"},
    {126, "ERROR_MOD_NOT_FOUND", u"找不到指定的模块"},
    {127, "ERROR_PROC_NOT_FOUND", u"找不到指定的程序"},
    {193, "ERROR_BAD_EXE_FORMAT", u"不是有效的 Win32 应用程序"},
    {1114, "ERROR_DLL_INIT_FAILED", u"动态链接库（DLL）初始化例程失败"},
    {1460, "ERROR_TIMEOUT", u"超时时间已过，操作返回"},
};

// Searches from the front and returns the first match, or nullptr; the tables therefore need no
// order.
const Named *find(const Named *begin, const Named *end, std::uint32_t number)
{
    for (const Named *entry = begin; entry != end; ++entry)
        if (entry->number == number)
            return entry;
    return nullptr;
}

QString hex(std::uint32_t value)
{
    // Pads to eight digits. toUpper also turns the prefix into "0X", which the replacement puts
    // back: 0x8002000e becomes "0X8002000E", then "0x8002000E".
    return QStringLiteral("0x%1").arg(value, 8, 16, QLatin1Char('0')).toUpper().replace(QLatin1String("0X"), QLatin1String("0x"));
}

QString nameAndText(const Named &entry)
{
    return QLatin1String(entry.name) + QStringLiteral("：") + QString::fromUtf16(entry.text);
}

// Facility numbers as they stand in an HRESULT, above its 16-bit code.
constexpr std::uint32_t FacilityWin32 = 7;
constexpr std::uint32_t FacilityItf = 4;
constexpr std::uint32_t FacilityControl = 10; // Visual Basic's run-time errors

} // namespace

QString hresultName(std::uint32_t hresult)
{
    if (const Named *entry = find(std::begin(HResults), std::end(HResults), hresult))
        return QLatin1String(entry->name);
    // These four are Win32 errors wrapped in an HRESULT: 0x8007000E is facility 7 with code 14.
    // They stay out of the HResults table because hresultText would stop at a row there and leave
    // out the Win32 error's number and text.
    if (hresult == 0x8007000E)
        return QStringLiteral("E_OUTOFMEMORY");
    if (hresult == 0x80070057)
        return QStringLiteral("E_INVALIDARG");
    if (hresult == 0x80070005)
        return QStringLiteral("E_ACCESSDENIED");
    if (hresult == 0x80070006)
        return QStringLiteral("E_HANDLE");
    return {};
}

QString hresultText(std::uint32_t hresult)
{
    const QString number = hex(hresult);
    // The table goes before the facility: 0x80040154 is in FACILITY_ITF too, and would otherwise
    // be shown as a code of the component's own instead of REGDB_E_CLASSNOTREG.
    if (const Named *entry = find(std::begin(HResults), std::end(HResults), hresult))
        return number + QStringLiteral("，") + nameAndText(*entry);
    // The mask drops the top three bits, the failure bit among them. 0x80040201 shifts to 0x8004,
    // which leaves facility 4, and its low half 0x0201 is code 513.
    const std::uint32_t facility = (hresult >> 16) & 0x1FFF;
    const std::uint32_t code = hresult & 0xFFFF;
    // The top bit marks a failure. Success codes such as 0x00000001 skip the facility texts and
    // come back as the number alone.
    const bool failure = (hresult & 0x80000000u) != 0;
    if (failure && facility == FacilityWin32) {
        // 0x80070005 has code 5 and the name E_ACCESSDENIED, so the text gives the number, that
        // name, and then "5（ERROR_ACCESS_DENIED：拒绝访问）". A wrapped error that hresultName does not
        // know, such as code 126, goes without the middle part.
        const QString name = hresultName(hresult);
        if (find(std::begin(Win32Errors), std::end(Win32Errors), code))
            return number + QStringLiteral("，") + (name.isEmpty() ? QString() : name + QStringLiteral("，")) + QStringLiteral("Win32 错误 ")
                + win32ErrorText(code);
        return number + QStringLiteral("，Win32 错误 %1").arg(code);
    }
    if (failure && facility == FacilityItf)
        return number + QStringLiteral("，组件自定义的错误码 %1").arg(code);
    // 0x800A01A8 has facility 10 and code 424, and is shown as run-time error 424.
    if (failure && facility == FacilityControl)
        return number + QStringLiteral("，Visual Basic 运行时错误 %1").arg(code);
    return number;
}

QString win32ErrorText(std::uint32_t error)
{
    if (const Named *entry = find(std::begin(Win32Errors), std::end(Win32Errors), error))
        return QStringLiteral("%1（%2）").arg(error).arg(nameAndText(*entry));
    return QString::number(error);
}

QString variantTypeText(std::uint16_t type)
{
    // Flag bits that are combined with a base type; one value can carry several of them.
    constexpr std::uint16_t Vector = 0x1000, Array = 0x2000, ByRef = 0x4000;
    struct Kind
    {
        std::uint16_t type;
        const char *name;
        const char16_t *what;
    };
    static const Kind Kinds[] = {
        {0, "VT_EMPTY", u"没有值"},          {1, "VT_NULL", u"Null"},
        {2, "VT_I2", u"16 位整数"},          {3, "VT_I4", u"32 位整数"},
        {4, "VT_R4", u"单精度浮点数"},       {5, "VT_R8", u"双精度浮点数"},
        {6, "VT_CY", u"货币"},               {7, "VT_DATE", u"日期"},
        {8, "VT_BSTR", u"文本"},             {9, "VT_DISPATCH", u"对象"},
        {10, "VT_ERROR", u"错误码"},         {11, "VT_BOOL", u"布尔值"},
        {12, "VT_VARIANT", u"VARIANT"},      {13, "VT_UNKNOWN", u"对象"},
        {14, "VT_DECIMAL", u"十进制数"},     {16, "VT_I1", u"8 位整数"},
        {17, "VT_UI1", u"字节"},             {18, "VT_UI2", u"16 位无符号整数"},
        {19, "VT_UI4", u"32 位无符号整数"},  {20, "VT_I8", u"64 位整数"},
        {21, "VT_UI8", u"64 位无符号整数"},  {22, "VT_INT", u"整数"},
        {23, "VT_UINT", u"无符号整数"},      {36, "VT_RECORD", u"结构"},
    };
    // The low twelve bits are the base type: 0x200C is VT_ARRAY with base 12, VT_VARIANT.
    const std::uint16_t base = type & 0x0FFF;
    QString name;
    QString what;
    for (const Kind &kind : Kinds) {
        if (kind.type == base) {
            name = QLatin1String(kind.name);
            what = QString::fromUtf16(kind.what);
        }
    }
    // An empty name is the sign that no row matched; base 0 cannot serve for that, as it is
    // VT_EMPTY. Base 15 has no row and becomes "VT_15（未知类型）".
    if (name.isEmpty()) {
        name = QStringLiteral("VT_%1").arg(base);
        what = QStringLiteral("未知类型");
    }
    QString text = name;
    if (type & Array)
        text = QStringLiteral("VT_ARRAY|") + text;
    if (type & Vector)
        text = QStringLiteral("VT_VECTOR|") + text;
    if (type & ByRef)
        text += QStringLiteral("|VT_BYREF");
    // An array is called just that, whatever its elements are and even when passed by reference:
    // 0x600C gives "VT_ARRAY|VT_VARIANT|VT_BYREF（数组）". The element type can still be read from the
    // name.
    if (type & (Vector | Array))
        what = QStringLiteral("数组");
    else if (type & ByRef)
        what += QStringLiteral("的引用");
    return text + QStringLiteral("（%1）").arg(what);
}

} // namespace settlement
