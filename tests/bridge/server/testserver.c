/* A settlement component for the bridge's tests: a COM in-process server with
 * the console's class and dual interface, dispatched through its own type
 * library (resource TYPELIB 1), registered by DllRegisterServer.
 *
 * It answers from a script, a UTF-8 file named by SETTLEMENT_TEST_SCRIPT (a
 * Windows path), read when an instance is made: one line per call, in call
 * order, "OPERATION<TAB>VERB<TAB>TEXT", where TEXT may hold \n, \r, \t and \\.
 *   ok TEXT      answers TEXT
 *   bits         answers "32" or "64", the DLL's bitness
 *   gbk TEXT     answers TEXT after a round trip through the ANSI code page
 *   print TEXT   writes to the standard output, then answers TEXT
 *   fail TEXT    fails with E_FAIL and TEXT as its description
 *   fail-empty   fails with an empty description
 *   fail-bare    fails with 0x80040201 and no error information at all
 *   crash        writes through a null pointer
 *   hang         never returns
 * A call whose operation is not the line's fails, naming both. A line for
 * operation 0 answers every call from there on, whatever its operation. Every call is
 * first appended to the file named by SETTLEMENT_TEST_JOURNAL, if set, as
 * "OPERATION<TAB>ARGUMENT<TAB>..." with the same escapes.
 *
 * SETTLEMENT_TEST_CREATE makes creation go wrong: "fail" (with a description),
 * "fail-bare" (without) or "crash". */
#define COBJMACROS
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>
#include <olectl.h>
#include <stdio.h>

#include "settlementtest.h"

static HINSTANCE module_instance;
static LONG objects;
static LONG locks;

#ifdef SETTLEMENT_TEST_MISSING_RUNTIME
/* Built against a runtime that the prefix lacks, the DLL does not load. */
__declspec(dllimport) void rtcMsgBox(void);
void *volatile settlement_needs_runtime;
#endif

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
#ifdef SETTLEMENT_TEST_MISSING_RUNTIME
        settlement_needs_runtime = (void *)rtcMsgBox;
#endif
        module_instance = instance;
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

/* ---- the script */

typedef struct {
    int operation;
    char verb[16];
    WCHAR *text;
} Line;

typedef struct {
    Line *lines;
    int count;
    int next;
} Script;

static WCHAR *utf8_to_wide(const char *text, int length)
{
    int size = MultiByteToWideChar(CP_UTF8, 0, text, length, NULL, 0);
    WCHAR *wide = HeapAlloc(GetProcessHeap(), 0, (size_t)(size + 1) * sizeof(WCHAR));
    MultiByteToWideChar(CP_UTF8, 0, text, length, wide, size);
    wide[size] = 0;
    return wide;
}

static void unescape(WCHAR *text)
{
    WCHAR *out = text;
    for (; *text; ++text) {
        if (*text == '\\' && text[1]) {
            ++text;
            *out++ = *text == 'n' ? '\n' : *text == 'r' ? '\r' : *text == 't' ? '\t' : *text;
        } else {
            *out++ = *text;
        }
    }
    *out = 0;
}

static char *read_file(const char *path)
{
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    DWORD size, got = 0;
    char *data;
    if (file == INVALID_HANDLE_VALUE)
        return NULL;
    size = GetFileSize(file, NULL);
    data = HeapAlloc(GetProcessHeap(), 0, size + 1);
    ReadFile(file, data, size, &got, NULL);
    CloseHandle(file);
    data[got] = 0;
    return data;
}

static void load_script(Script *script)
{
    char path[MAX_PATH];
    char *data, *line;
    script->lines = NULL;
    script->count = script->next = 0;
    if (!GetEnvironmentVariableA("SETTLEMENT_TEST_SCRIPT", path, sizeof path))
        return;
    data = read_file(path);
    if (!data)
        return;
    script->lines = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(Line) * (strlen(data) / 2 + 1));
    for (line = data; *line;) {
        char *end = strchr(line, '\n');
        char *tab1, *tab2;
        size_t verb;
        if (end)
            *end = 0;
        if (end > line && end[-1] == '\r')
            end[-1] = 0;
        tab1 = strchr(line, '\t');
        if (tab1) {
            Line *entry = &script->lines[script->count++];
            *tab1 = 0;
            entry->operation = atoi(line);
            tab2 = strchr(tab1 + 1, '\t');
            verb = tab2 ? (size_t)(tab2 - tab1 - 1) : strlen(tab1 + 1);
            if (verb >= sizeof entry->verb)
                verb = sizeof entry->verb - 1;
            memcpy(entry->verb, tab1 + 1, verb);
            entry->text = utf8_to_wide(tab2 ? tab2 + 1 : "", -1);
            unescape(entry->text);
        }
        if (!end)
            break;
        line = end + 1;
    }
    HeapFree(GetProcessHeap(), 0, data);
}

static void append_escaped(HANDLE file, const WCHAR *text, UINT length)
{
    UINT i;
    for (i = 0; i < length; ++i) {
        char bytes[8];
        int size;
        if (text[i] == '\n' || text[i] == '\r' || text[i] == '\t' || text[i] == '\\') {
            bytes[0] = '\\';
            bytes[1] = text[i] == '\n' ? 'n' : text[i] == '\r' ? 'r' : text[i] == '\t' ? 't' : '\\';
            size = 2;
        } else {
            int units = (i + 1 < length && IS_HIGH_SURROGATE(text[i])) ? 2 : 1;
            size = WideCharToMultiByte(CP_UTF8, 0, text + i, units, bytes, sizeof bytes, NULL, NULL);
            i += (UINT)units - 1;
        }
        WriteFile(file, bytes, (DWORD)size, (DWORD[]){0}, NULL);
    }
}

static void journal(int operation, BSTR *arguments, int count)
{
    char path[MAX_PATH];
    char number[16];
    HANDLE file;
    int i;
    if (!GetEnvironmentVariableA("SETTLEMENT_TEST_JOURNAL", path, sizeof path))
        return;
    file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return;
    wsprintfA(number, "%d", operation);
    WriteFile(file, number, (DWORD)strlen(number), (DWORD[]){0}, NULL);
    for (i = 0; i < count; ++i) {
        WriteFile(file, "\t", 1, (DWORD[]){0}, NULL);
        append_escaped(file, arguments[i], SysStringLen(arguments[i]));
    }
    WriteFile(file, "\n", 1, (DWORD[]){0}, NULL);
    CloseHandle(file);
}

static HRESULT fail_with(HRESULT hr, const WCHAR *description)
{
    ICreateErrorInfo *create;
    if (SUCCEEDED(CreateErrorInfo(&create))) {
        IErrorInfo *error;
        ICreateErrorInfo_SetDescription(create, (LPOLESTR)description);
        ICreateErrorInfo_SetSource(create, (LPOLESTR)L"SettlementTest.SettlementComponent");
        ICreateErrorInfo_SetGUID(create, &IID__SettlementComponent);
        if (SUCCEEDED(ICreateErrorInfo_QueryInterface(create, &IID_IErrorInfo, (void **)&error))) {
            SetErrorInfo(0, error);
            IErrorInfo_Release(error);
        }
        ICreateErrorInfo_Release(create);
    }
    return hr;
}

/* ---- the instance */

typedef struct {
    _SettlementComponent face;
    LONG references;
    ITypeInfo *type_info;
    Script script;
} Component;

static Component *from_face(_SettlementComponent *face)
{
    return (Component *)face;
}

static HRESULT answer(_SettlementComponent *face, int operation, BSTR *arguments, int count, BSTR *result)
{
    Component *self = from_face(face);
    Line *line;
    WCHAR message[128];
    journal(operation, arguments, count);
    if (!result)
        return E_POINTER;
    *result = NULL;
    if (self->script.next >= self->script.count)
        return fail_with(E_FAIL, L"script: no answer left");
    line = &self->script.lines[self->script.next];
    if (line->operation != 0)
        ++self->script.next;
    if (line->operation != operation && line->operation != 0) {
        wsprintfW(message, L"script: operation %d called where the script expects %d", operation, line->operation);
        return fail_with(E_FAIL, message);
    }
    if (!strcmp(line->verb, "ok")) {
        *result = SysAllocString(line->text);
        return S_OK;
    }
    if (!strcmp(line->verb, "bits")) {
        *result = SysAllocString(sizeof(void *) == 8 ? L"64" : L"32");
        return S_OK;
    }
    if (!strcmp(line->verb, "gbk")) {
        int size = WideCharToMultiByte(CP_ACP, 0, line->text, -1, NULL, 0, NULL, NULL);
        char *narrow = HeapAlloc(GetProcessHeap(), 0, (size_t)size);
        int wide;
        WideCharToMultiByte(CP_ACP, 0, line->text, -1, narrow, size, NULL, NULL);
        wide = MultiByteToWideChar(CP_ACP, 0, narrow, -1, NULL, 0);
        *result = SysAllocStringLen(NULL, (UINT)(wide - 1));
        MultiByteToWideChar(CP_ACP, 0, narrow, -1, *result, wide);
        HeapFree(GetProcessHeap(), 0, narrow);
        return S_OK;
    }
    if (!strcmp(line->verb, "print")) {
        printf("noise from the component on its standard output\n");
        fflush(stdout);
        *result = SysAllocString(line->text);
        return S_OK;
    }
    if (!strcmp(line->verb, "fail"))
        return fail_with(E_FAIL, line->text);
    if (!strcmp(line->verb, "fail-empty"))
        return fail_with(E_FAIL, L"");
    if (!strcmp(line->verb, "fail-bare"))
        return (HRESULT)0x80040201;
    if (!strcmp(line->verb, "crash")) {
        *(volatile int *)0 = 1;
        return E_FAIL;
    }
    if (!strcmp(line->verb, "hang")) {
        for (;;)
            Sleep(INFINITE);
    }
    return fail_with(E_FAIL, L"script: unknown verb");
}

static HRESULT WINAPI component_QueryInterface(_SettlementComponent *face, REFIID iid, void **out)
{
    if (!out)
        return E_POINTER;
    if (IsEqualIID(iid, &IID_IUnknown) || IsEqualIID(iid, &IID_IDispatch) || IsEqualIID(iid, &IID__SettlementComponent)) {
        *out = face;
        _SettlementComponent_AddRef(face);
        return S_OK;
    }
    *out = NULL;
    return E_NOINTERFACE;
}

static ULONG WINAPI component_AddRef(_SettlementComponent *face)
{
    return (ULONG)InterlockedIncrement(&from_face(face)->references);
}

static ULONG WINAPI component_Release(_SettlementComponent *face)
{
    Component *self = from_face(face);
    LONG left = InterlockedDecrement(&self->references);
    if (left == 0) {
        int i;
        for (i = 0; i < self->script.count; ++i)
            HeapFree(GetProcessHeap(), 0, self->script.lines[i].text);
        HeapFree(GetProcessHeap(), 0, self->script.lines);
        if (self->type_info)
            ITypeInfo_Release(self->type_info);
        HeapFree(GetProcessHeap(), 0, self);
        InterlockedDecrement(&objects);
    }
    return (ULONG)left;
}

static HRESULT WINAPI component_GetTypeInfoCount(_SettlementComponent *face, UINT *count)
{
    (void)face;
    *count = 1;
    return S_OK;
}

static HRESULT WINAPI component_GetTypeInfo(_SettlementComponent *face, UINT index, LCID locale, ITypeInfo **info)
{
    Component *self = from_face(face);
    (void)locale;
    if (index != 0)
        return DISP_E_BADINDEX;
    ITypeInfo_AddRef(self->type_info);
    *info = self->type_info;
    return S_OK;
}

static HRESULT WINAPI component_GetIDsOfNames(_SettlementComponent *face, REFIID iid, LPOLESTR *names, UINT count,
                                              LCID locale, DISPID *ids)
{
    (void)iid;
    (void)locale;
    return DispGetIDsOfNames(from_face(face)->type_info, names, count, ids);
}

static HRESULT WINAPI component_Invoke(_SettlementComponent *face, DISPID id, REFIID iid, LCID locale, WORD flags,
                                       DISPPARAMS *parameters, VARIANT *result, EXCEPINFO *exception, UINT *bad)
{
    (void)iid;
    (void)locale;
    return DispInvoke(face, from_face(face)->type_info, id, flags, parameters, result, exception, bad);
}

#define NO_ARGUMENT(name, number)                                                                                     \
    static HRESULT WINAPI component_##name(_SettlementComponent *face, BSTR *result)                                  \
    {                                                                                                                  \
        return answer(face, number, NULL, 0, result);                                                                  \
    }
#define ONE_ARGUMENT(name, number)                                                                                    \
    static HRESULT WINAPI component_##name(_SettlementComponent *face, BSTR first, BSTR *result)                      \
    {                                                                                                                  \
        return answer(face, number, &first, 1, result);                                                                \
    }

NO_ARGUMENT(OpenDevice, 1)
NO_ARGUMENT(CloseDevice, 2)
NO_ARGUMENT(GetPersonInfo, 3)
ONE_ARGUMENT(Divide, 4)
NO_ARGUMENT(Trade, 5)
ONE_ARGUMENT(RefundmentDivide, 7)
NO_ARGUMENT(GetCardInfo, 8)
ONE_ARGUMENT(MedicareQuery, 9)
NO_ARGUMENT(Reserved10, 10)
NO_ARGUMENT(Reserved11, 11)
ONE_ARGUMENT(CommitTradeState, 12)

static HRESULT WINAPI component_RePrintInvoice(_SettlementComponent *face, BSTR tradeNo, BSTR feeNo, BSTR *result)
{
    BSTR arguments[2] = {tradeNo, feeNo};
    return answer(face, 6, arguments, 2, result);
}

static _SettlementComponentVtbl component_table = {
    component_QueryInterface, component_AddRef, component_Release,
    component_GetTypeInfoCount, component_GetTypeInfo, component_GetIDsOfNames, component_Invoke,
    component_OpenDevice, component_CloseDevice, component_GetPersonInfo, component_Divide, component_Trade,
    component_RePrintInvoice, component_RefundmentDivide, component_GetCardInfo, component_MedicareQuery,
    component_Reserved10, component_Reserved11, component_CommitTradeState};

static HRESULT load_type_info(ITypeInfo **info)
{
    WCHAR path[MAX_PATH];
    ITypeLib *library;
    HRESULT hr;
    GetModuleFileNameW(module_instance, path, MAX_PATH);
    hr = LoadTypeLibEx(path, REGKIND_NONE, &library);
    if (FAILED(hr))
        return hr;
    hr = ITypeLib_GetTypeInfoOfGuid(library, &IID__SettlementComponent, info);
    ITypeLib_Release(library);
    return hr;
}

/* ---- the class factory */

static HRESULT WINAPI factory_QueryInterface(IClassFactory *factory, REFIID iid, void **out)
{
    if (IsEqualIID(iid, &IID_IUnknown) || IsEqualIID(iid, &IID_IClassFactory)) {
        *out = factory;
        return S_OK;
    }
    *out = NULL;
    return E_NOINTERFACE;
}

static ULONG WINAPI factory_AddRef(IClassFactory *factory)
{
    (void)factory;
    return 2;
}

static ULONG WINAPI factory_Release(IClassFactory *factory)
{
    (void)factory;
    return 1;
}

static HRESULT WINAPI factory_CreateInstance(IClassFactory *factory, IUnknown *outer, REFIID iid, void **out)
{
    char how[32] = "";
    Component *self;
    HRESULT hr;
    (void)factory;
    *out = NULL;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    GetEnvironmentVariableA("SETTLEMENT_TEST_CREATE", how, sizeof how);
    if (!strcmp(how, "fail"))
        return fail_with(E_FAIL, L"读卡器初始化失败");
    if (!strcmp(how, "fail-bare"))
        return (HRESULT)0x80040202;
    if (!strcmp(how, "crash"))
        *(volatile int *)0 = 1;
    self = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof *self);
    if (!self)
        return E_OUTOFMEMORY;
    self->face.lpVtbl = &component_table;
    self->references = 1;
    hr = load_type_info(&self->type_info);
    if (FAILED(hr)) {
        HeapFree(GetProcessHeap(), 0, self);
        return hr;
    }
    load_script(&self->script);
    InterlockedIncrement(&objects);
    hr = component_QueryInterface(&self->face, iid, out);
    component_Release(&self->face);
    return hr;
}

static HRESULT WINAPI factory_LockServer(IClassFactory *factory, BOOL lock)
{
    (void)factory;
    if (lock)
        InterlockedIncrement(&locks);
    else
        InterlockedDecrement(&locks);
    return S_OK;
}

static IClassFactoryVtbl factory_table = {factory_QueryInterface, factory_AddRef, factory_Release,
                                          factory_CreateInstance, factory_LockServer};
static IClassFactory factory = {&factory_table};

/* ---- the exports */

HRESULT WINAPI DllGetClassObject(REFCLSID class_id, REFIID iid, void **out)
{
    if (!IsEqualCLSID(class_id, &CLSID_SettlementComponent)) {
        *out = NULL;
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    return factory_QueryInterface(&factory, iid, out);
}

HRESULT WINAPI DllCanUnloadNow(void)
{
    return objects == 0 && locks == 0 ? S_OK : S_FALSE;
}

static const WCHAR class_key[] = L"CLSID\\{6ED3D8A4-FD47-4ED8-A93F-96EB87B5D830}";

HRESULT WINAPI DllRegisterServer(void)
{
    WCHAR path[MAX_PATH];
    HKEY key;
    DWORD length = GetModuleFileNameW(module_instance, path, MAX_PATH);
    static const WCHAR name[] = L"SettlementTest.SettlementComponent";
    static const WCHAR model[] = L"Apartment";
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, class_key, 0, NULL, 0, KEY_WRITE, NULL, &key, NULL) != ERROR_SUCCESS)
        return SELFREG_E_CLASS;
    RegSetValueExW(key, NULL, 0, REG_SZ, (const BYTE *)name, sizeof name);
    RegCloseKey(key);
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, L"CLSID\\{6ED3D8A4-FD47-4ED8-A93F-96EB87B5D830}\\InprocServer32", 0, NULL,
                        0, KEY_WRITE, NULL, &key, NULL)
        != ERROR_SUCCESS)
        return SELFREG_E_CLASS;
    RegSetValueExW(key, NULL, 0, REG_SZ, (const BYTE *)path, (length + 1) * sizeof(WCHAR));
    RegSetValueExW(key, L"ThreadingModel", 0, REG_SZ, (const BYTE *)model, sizeof model);
    RegCloseKey(key);
    return S_OK;
}

HRESULT WINAPI DllUnregisterServer(void)
{
    RegDeleteTreeW(HKEY_CLASSES_ROOT, class_key);
    return S_OK;
}
