/* The bridge helper: a Windows program, run under Wine, that loads one COM
 * in-process server, creates one instance of a class through one interface and
 * serves its calls to the console over standard input and output, in the
 * frames of the component host's protocol (process/protocol.h), one at a
 * time. Built twice, 32-bit and 64-bit, since a process loads only DLLs of its
 * own bitness. The operations' names and order are the module contract's
 * (settlement/componentmodule.h).
 *
 *   settlement-bridge-helperNN.exe create DLL CLASS-ID INTERFACE-ID
 *   settlement-bridge-helperNN.exe exit        (starts and ends: a start's bare cost)
 *   settlement-bridge-helperNN.exe echo        (answers every frame with itself)
 *
 * Nothing but frames ever reaches the protocol pipe: the helper keeps private
 * copies of its pipes and points the standard output, which the DLL may write
 * to, at the standard error. A crash anywhere in the process ends it with one
 * frame naming the exception, and no debugger or dialog. */
#define COBJMACROS
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "process/protocol.h"

#define COUNT_OPERATION_(tail, number, name, arguments) +1
enum { OPERATION_COUNT = 0 SETTLEMENT_OPERATIONS(COUNT_OPERATION_) };
#undef COUNT_OPERATION_

static HANDLE protocol_in = INVALID_HANDLE_VALUE;
static HANDLE protocol_out = INVALID_HANDLE_VALUE;
static volatile LONG creating = 1;
/* The number of the call being answered; 0 while the start is. */
static volatile UINT32 answering = 0;

typedef struct {
    const WCHAR *data;
    UINT32 length;
} Text;

static Text text_of(const WCHAR *data)
{
    Text t;
    t.data = data ? data : L"";
    t.length = data ? (UINT32)lstrlenW(data) : 0;
    return t;
}

static Text text_of_bstr(BSTR data)
{
    Text t;
    t.data = data ? data : L"";
    t.length = data ? SysStringLen(data) : 0;
    return t;
}

static int write_all(const void *data, DWORD size)
{
    const char *at = data;
    while (size > 0) {
        DWORD written = 0;
        if (!WriteFile(protocol_out, at, size, &written, NULL) || written == 0)
            return 0;
        at += written;
        size -= written;
    }
    return 1;
}

/* The header and the texts' lengths, as protocol.h lays them out. */
typedef struct {
    SettlementFrameHeader header;
    UINT32 lengths[SETTLEMENT_PROTOCOL_MAX_TEXTS];
} Head;

static size_t head_size(UINT32 count)
{
    return sizeof(SettlementFrameHeader) + count * sizeof(UINT32);
}

static void fill_head(Head *head, UINT32 kind, UINT32 first, UINT32 second, UINT32 count)
{
    head->header.version = SETTLEMENT_PROTOCOL_VERSION_WORD;
    head->header.kind = kind;
    head->header.sequence = answering;
    head->header.first = first;
    head->header.second = second;
    head->header.count = count;
}

/* One frame in one write where it fits, so that a crash report written from
 * the exception filter never interleaves with half a frame. */
static int send_frame(UINT32 kind, UINT32 first, UINT32 second, const Text *texts, UINT32 count)
{
    Head head;
    size_t total = head_size(count);
    UINT32 i;
    char *buffer;
    size_t at;
    int ok;
    if (count > SETTLEMENT_PROTOCOL_MAX_TEXTS)
        return 0;
    fill_head(&head, kind, first, second, count);
    for (i = 0; i < count; ++i) {
        head.lengths[i] = texts[i].length;
        total += texts[i].length * sizeof(WCHAR);
    }
    buffer = HeapAlloc(GetProcessHeap(), 0, total);
    if (!buffer) {
        ok = write_all(&head, (DWORD)head_size(count));
        for (i = 0; ok && i < count; ++i)
            ok = write_all(texts[i].data, texts[i].length * sizeof(WCHAR));
        return ok;
    }
    memcpy(buffer, &head, head_size(count));
    at = head_size(count);
    for (i = 0; i < count; ++i) {
        memcpy(buffer + at, texts[i].data, texts[i].length * sizeof(WCHAR));
        at += texts[i].length * sizeof(WCHAR);
    }
    ok = write_all(buffer, (DWORD)total);
    HeapFree(GetProcessHeap(), 0, buffer);
    return ok;
}

static int read_all(void *data, DWORD size)
{
    char *at = data;
    while (size > 0) {
        DWORD got = 0;
        if (!ReadFile(protocol_in, at, size, &got, NULL) || got == 0)
            return 0;
        at += got;
        size -= got;
    }
    return 1;
}

typedef struct {
    UINT32 kind, sequence, first, second, count;
    BSTR texts[SETTLEMENT_PROTOCOL_MAX_TEXTS];
} Frame;

static void free_frame(Frame *frame)
{
    UINT32 i;
    for (i = 0; i < frame->count; ++i)
        SysFreeString(frame->texts[i]);
    frame->count = 0;
}

/* 0 when the console has gone or sent something out of range, or speaks
 * another version of the protocol. */
static int read_frame(Frame *frame)
{
    SettlementFrameHeader header;
    UINT32 lengths[SETTLEMENT_PROTOCOL_MAX_TEXTS];
    UINT32 i;
    frame->count = 0;
    if (!read_all(&header, sizeof header) || header.version != SETTLEMENT_PROTOCOL_VERSION_WORD
        || header.count > SETTLEMENT_PROTOCOL_MAX_TEXTS)
        return 0;
    if (!read_all(lengths, header.count * sizeof(UINT32)))
        return 0;
    frame->kind = header.kind;
    frame->sequence = header.sequence;
    frame->first = header.first;
    frame->second = header.second;
    for (i = 0; i < header.count; ++i) {
        if (lengths[i] > SETTLEMENT_PROTOCOL_MAX_TEXT_LENGTH)
            return 0;
        frame->texts[i] = SysAllocStringLen(NULL, lengths[i]);
        if (!frame->texts[i])
            return 0;
        frame->count = i + 1;
        if (!read_all(frame->texts[i], lengths[i] * sizeof(WCHAR)))
            return 0;
    }
    return 1;
}

/* The heap may be what broke: the report is made in static memory and
 * written in one piece. */
static LONG WINAPI on_crash(EXCEPTION_POINTERS *pointers)
{
    static Head head;
    static WCHAR address[32];
    static char frame[sizeof(SettlementFrameHeader) + sizeof(UINT32) + sizeof address];
    static DWORD code;
    static int length;
    code = pointers->ExceptionRecord->ExceptionCode;
    length = wsprintfW(address, L"%p", pointers->ExceptionRecord->ExceptionAddress);
    fill_head(&head, SETTLEMENT_FRAME_CRASHED, code, (UINT32)creating, 1);
    head.lengths[0] = (UINT32)length;
    memcpy(frame, &head, head_size(1));
    memcpy(frame + head_size(1), address, (size_t)length * sizeof(WCHAR));
    write_all(frame, (DWORD)(head_size(1) + (size_t)length * sizeof(WCHAR)));
    TerminateProcess(GetCurrentProcess(), code);
    return EXCEPTION_EXECUTE_HANDLER;
}

/* Keeps the pipes for the protocol and gives the DLL the standard error in
 * place of the standard output. */
static int take_pipes(void)
{
    HANDLE self = GetCurrentProcess();
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    HANDLE nul;
    if (!DuplicateHandle(self, GetStdHandle(STD_INPUT_HANDLE), self, &protocol_in, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return 0;
    if (!DuplicateHandle(self, GetStdHandle(STD_OUTPUT_HANDLE), self, &protocol_out, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return 0;
    nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
    SetStdHandle(STD_INPUT_HANDLE, nul);
    SetStdHandle(STD_OUTPUT_HANDLE, err);
    fflush(stdout);
    _dup2(_fileno(stderr), _fileno(stdout));
    if (nul != INVALID_HANDLE_VALUE) {
        int fd = _open_osfhandle((intptr_t)nul, _O_RDONLY);
        if (fd >= 0)
            _dup2(fd, _fileno(stdin));
    }
    _setmode(_fileno(stdout), _O_BINARY);
    return 1;
}

/* ---- why a DLL does not load: the first DLL it imports that cannot be found */

static DWORD rva_to_offset(const IMAGE_SECTION_HEADER *sections, WORD count, DWORD rva)
{
    WORD i;
    for (i = 0; i < count; ++i) {
        DWORD size = sections[i].Misc.VirtualSize ? sections[i].Misc.VirtualSize : sections[i].SizeOfRawData;
        if (rva >= sections[i].VirtualAddress && rva < sections[i].VirtualAddress + size)
            return rva - sections[i].VirtualAddress + sections[i].PointerToRawData;
    }
    return 0;
}

static void missing_import(const WCHAR *path, WCHAR *missing, size_t room)
{
    HANDLE file, mapping;
    const unsigned char *base;
    DWORD size;
    missing[0] = 0;
    file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return;
    size = GetFileSize(file, NULL);
    mapping = CreateFileMappingW(file, NULL, PAGE_READONLY, 0, 0, NULL);
    CloseHandle(file);
    if (!mapping)
        return;
    base = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    CloseHandle(mapping);
    if (!base)
        return;
    if (size > sizeof(IMAGE_DOS_HEADER)) {
        const IMAGE_DOS_HEADER *dos = (const IMAGE_DOS_HEADER *)base;
        DWORD nt = (DWORD)dos->e_lfanew;
        if (dos->e_magic == IMAGE_DOS_SIGNATURE && nt + sizeof(IMAGE_NT_HEADERS32) < size) {
            const IMAGE_NT_HEADERS32 *headers = (const IMAGE_NT_HEADERS32 *)(base + nt);
            const IMAGE_SECTION_HEADER *sections = IMAGE_FIRST_SECTION(headers);
            DWORD import_rva;
            if (headers->OptionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC)
                import_rva = ((const IMAGE_NT_HEADERS64 *)headers)
                                 ->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
            else
                import_rva = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
            DWORD at = rva_to_offset(sections, headers->FileHeader.NumberOfSections, import_rva);
            while (at && at + sizeof(IMAGE_IMPORT_DESCRIPTOR) <= size) {
                const IMAGE_IMPORT_DESCRIPTOR *entry = (const IMAGE_IMPORT_DESCRIPTOR *)(base + at);
                DWORD name_at;
                if (entry->Name == 0)
                    break;
                name_at = rva_to_offset(sections, headers->FileHeader.NumberOfSections, entry->Name);
                if (name_at && name_at < size) {
                    char name[MAX_PATH];
                    HMODULE probe;
                    lstrcpynA(name, (const char *)base + name_at, (int)sizeof name);
                    probe = LoadLibraryExA(name, NULL, DONT_RESOLVE_DLL_REFERENCES);
                    if (!probe) {
                        MultiByteToWideChar(CP_ACP, 0, name, -1, missing, (int)room);
                        break;
                    }
                    FreeLibrary(probe);
                }
                at += sizeof(IMAGE_IMPORT_DESCRIPTOR);
            }
        }
    }
    UnmapViewOfFile(base);
}

/* ---- the instance */

static IDispatch *instance;
static DISPID dispids[OPERATION_COUNT];
static int operations_found;

#define WIDE_(text) L##text
#define WIDE(text) WIDE_(text)
#define NAME_(name) #name
#define OPERATION_NAME_(tail, number, name, arguments) WIDE(NAME_(name)),
static const WCHAR *const operation_names[OPERATION_COUNT] = {SETTLEMENT_OPERATIONS(OPERATION_NAME_)};
#undef OPERATION_NAME_

typedef struct {
    UINT32 vtable_offset;
    DISPID id;
} Method;

static int by_vtable_offset(const void *a, const void *b)
{
    const Method *x = a, *y = b;
    return x->vtable_offset < y->vtable_offset ? -1 : x->vtable_offset > y->vtable_offset;
}

/* The interface's own methods in their declared order: operation n is the
 * n-th. Without type information, the operations' names. */
static void find_dispids(void)
{
    ITypeInfo *info = NULL;
    TYPEATTR *attributes = NULL;
    UINT count = 0;
    int i;
    for (i = 0; i < OPERATION_COUNT; ++i)
        dispids[i] = DISPID_UNKNOWN;
    if (SUCCEEDED(IDispatch_GetTypeInfoCount(instance, &count)) && count > 0
        && SUCCEEDED(IDispatch_GetTypeInfo(instance, 0, LOCALE_USER_DEFAULT, &info))) {
        if (SUCCEEDED(ITypeInfo_GetTypeAttr(info, &attributes))) {
            if (attributes->typekind == TKIND_DISPATCH && (attributes->wTypeFlags & TYPEFLAG_FDUAL)) {
                HREFTYPE ref;
                ITypeInfo *dual = NULL;
                if (SUCCEEDED(ITypeInfo_GetRefTypeOfImplType(info, -1, &ref))
                    && SUCCEEDED(ITypeInfo_GetRefTypeInfo(info, ref, &dual))) {
                    ITypeInfo_ReleaseTypeAttr(info, attributes);
                    ITypeInfo_Release(info);
                    info = dual;
                    if (FAILED(ITypeInfo_GetTypeAttr(info, &attributes)))
                        attributes = NULL;
                }
            }
        } else {
            attributes = NULL;
        }
        if (attributes) {
            Method methods[64];
            int found = 0;
            UINT f;
            for (f = 0; f < attributes->cFuncs && found < 64; ++f) {
                FUNCDESC *function;
                if (FAILED(ITypeInfo_GetFuncDesc(info, f, &function)))
                    continue;
                /* A dispinterface lists IUnknown's and IDispatch's methods too
                 * (0x60000000 to 0x60010003). */
                if (!(attributes->typekind == TKIND_DISPATCH && function->memid >= 0x60000000
                      && function->memid < 0x60020000)) {
                    methods[found].vtable_offset = attributes->typekind == TKIND_DISPATCH ? f : (UINT32)function->oVft;
                    methods[found].id = function->memid;
                    ++found;
                }
                ITypeInfo_ReleaseFuncDesc(info, function);
            }
            qsort(methods, (size_t)found, sizeof methods[0], by_vtable_offset);
            for (i = 0; i < found && i < OPERATION_COUNT; ++i)
                dispids[i] = methods[i].id;
            operations_found = found < OPERATION_COUNT ? found : OPERATION_COUNT;
            ITypeInfo_ReleaseTypeAttr(info, attributes);
        }
        ITypeInfo_Release(info);
    }
    if (operations_found > 0)
        return;
    for (i = 0; i < OPERATION_COUNT; ++i) {
        LPOLESTR name = (LPOLESTR)operation_names[i];
        if (name && SUCCEEDED(IDispatch_GetIDsOfNames(instance, &IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &dispids[i])))
            ++operations_found;
    }
}

static void send_failure(UINT32 kind, HRESULT hr)
{
    send_frame(kind, (UINT32)hr, 0, NULL, 0);
}

/* A failure with the component's description, when it gave one (an empty
 * one included). */
static void send_failure_described(UINT32 kind, HRESULT hr, BSTR description)
{
    Text text = text_of_bstr(description);
    send_frame(kind, (UINT32)hr, 0, &text, description ? 1 : 0);
}

/* The description that the failing code left with SetErrorInfo, if any. */
static void send_described_failure(UINT32 kind, HRESULT hr)
{
    IErrorInfo *error = NULL;
    if (GetErrorInfo(0, &error) == S_OK && error) {
        BSTR description = NULL;
        IErrorInfo_GetDescription(error, &description);
        send_failure_described(kind, hr, description);
        SysFreeString(description);
        IErrorInfo_Release(error);
        return;
    }
    send_failure(kind, hr);
}

static int create(const WCHAR *dll, const WCHAR *class_text, const WCHAR *interface_text)
{
    CLSID class_id;
    IID interface_id;
    HMODULE module;
    HRESULT(WINAPI * get_class_object)(REFCLSID, REFIID, void **);
    IClassFactory *factory = NULL;
    IUnknown *unknown = NULL;
    HRESULT hr;

    if (FAILED(CLSIDFromString((LPOLESTR)class_text, &class_id))
        || FAILED(IIDFromString((LPOLESTR)interface_text, &interface_id))) {
        send_failure(SETTLEMENT_FRAME_CREATE_FAILED, E_INVALIDARG);
        return 0;
    }
    module = LoadLibraryExW(dll, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) {
        DWORD error = GetLastError();
        WCHAR message[512] = L"";
        WCHAR missing[MAX_PATH] = L"";
        Text texts[2];
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL, error, 0, message,
                       sizeof message / sizeof message[0], NULL);
        if (error == ERROR_MOD_NOT_FOUND && GetFileAttributesW(dll) != INVALID_FILE_ATTRIBUTES)
            missing_import(dll, missing, sizeof missing / sizeof missing[0]);
        texts[0] = text_of(message);
        texts[1] = text_of(missing);
        send_frame(SETTLEMENT_FRAME_LOAD_FAILED, error, 0, texts, 2);
        return 0;
    }
    get_class_object = (HRESULT(WINAPI *)(REFCLSID, REFIID, void **))(void (*)(void))GetProcAddress(
        module, "DllGetClassObject");
    if (!get_class_object) {
        send_failure(SETTLEMENT_FRAME_ENTRY_MISSING, 0);
        return 0;
    }
    SetErrorInfo(0, NULL);
    hr = get_class_object(&class_id, &IID_IClassFactory, (void **)&factory);
    if (FAILED(hr) || !factory) {
        if (hr == CLASS_E_CLASSNOTAVAILABLE)
            send_failure(SETTLEMENT_FRAME_CLASS_NOT_PROVIDED, hr);
        else
            send_described_failure(SETTLEMENT_FRAME_CREATE_FAILED, FAILED(hr) ? hr : E_POINTER);
        return 0;
    }
    hr = IClassFactory_CreateInstance(factory, NULL, &IID_IUnknown, (void **)&unknown);
    IClassFactory_Release(factory);
    if (FAILED(hr) || !unknown) {
        send_described_failure(SETTLEMENT_FRAME_CREATE_FAILED, FAILED(hr) ? hr : E_POINTER);
        return 0;
    }
    /* The interface asked for is a dual one: its table starts with IDispatch's. */
    hr = IUnknown_QueryInterface(unknown, &interface_id, (void **)&instance);
    IUnknown_Release(unknown);
    if (FAILED(hr) || !instance) {
        send_failure(SETTLEMENT_FRAME_INTERFACE_NOT_PROVIDED, FAILED(hr) ? hr : E_NOINTERFACE);
        return 0;
    }
    find_dispids();
    creating = 0;
    return send_frame(SETTLEMENT_FRAME_CREATED, GetACP(), (UINT32)operations_found, NULL, 0);
}

static void call(const Frame *frame)
{
    UINT32 operation = frame->first;
    VARIANTARG arguments[SETTLEMENT_PROTOCOL_MAX_TEXTS];
    DISPPARAMS parameters;
    VARIANT result;
    EXCEPINFO exception;
    UINT bad_argument = 0;
    UINT32 i;
    HRESULT hr;

    if (operation < 1 || operation > OPERATION_COUNT || dispids[operation - 1] == DISPID_UNKNOWN) {
        send_frame(SETTLEMENT_FRAME_OPERATION_MISSING, operation, 0, NULL, 0);
        return;
    }
    /* Passed by value, last first, as a Visual Basic caller passes them. */
    for (i = 0; i < frame->count; ++i) {
        VariantInit(&arguments[i]);
        V_VT(&arguments[i]) = VT_BSTR;
        V_BSTR(&arguments[i]) = frame->texts[frame->count - 1 - i];
    }
    parameters.rgvarg = arguments;
    parameters.cArgs = frame->count;
    parameters.rgdispidNamedArgs = NULL;
    parameters.cNamedArgs = 0;
    VariantInit(&result);
    memset(&exception, 0, sizeof exception);
    SetErrorInfo(0, NULL);
    hr = IDispatch_Invoke(instance, dispids[operation - 1], &IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD,
                          &parameters, &result, &exception, &bad_argument);
    if (SUCCEEDED(hr)) {
        Text text;
        if (V_VT(&result) != VT_BSTR && V_VT(&result) != VT_EMPTY)
            VariantChangeType(&result, &result, 0, VT_BSTR);
        text = text_of_bstr(V_VT(&result) == VT_BSTR ? V_BSTR(&result) : NULL);
        send_frame(SETTLEMENT_FRAME_CALL_SUCCEEDED, 0, 0, &text, 1);
        VariantClear(&result);
        return;
    }
    if (hr == DISP_E_EXCEPTION) {
        if (exception.pfnDeferredFillIn)
            exception.pfnDeferredFillIn(&exception);
        if (exception.scode != 0)
            hr = exception.scode;
        send_failure_described(SETTLEMENT_FRAME_CALL_FAILED, hr, exception.bstrDescription);
        SysFreeString(exception.bstrDescription);
        SysFreeString(exception.bstrSource);
        SysFreeString(exception.bstrHelpFile);
        return;
    }
    send_described_failure(SETTLEMENT_FRAME_CALL_FAILED, hr);
}

static int serve(void)
{
    Frame frame;
    while (read_frame(&frame)) {
        answering = frame.sequence;
        if (frame.kind == SETTLEMENT_FRAME_CALL) {
            call(&frame);
        } else if (frame.kind == SETTLEMENT_FRAME_RELEASE) {
            free_frame(&frame);
            break;
        }
        free_frame(&frame);
    }
    free_frame(&frame);
    if (instance)
        IDispatch_Release(instance);
    return 0;
}

static int echo(void)
{
    Frame frame;
    while (read_frame(&frame)) {
        Text texts[SETTLEMENT_PROTOCOL_MAX_TEXTS];
        UINT32 i;
        answering = frame.sequence;
        for (i = 0; i < frame.count; ++i)
            texts[i] = text_of_bstr(frame.texts[i]);
        if (!send_frame(frame.kind, frame.first, frame.second, texts, frame.count))
            break;
        free_frame(&frame);
    }
    free_frame(&frame);
    return 0;
}

int wmain(int argc, WCHAR **argv)
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(on_crash);
    if (argc >= 2 && lstrcmpW(argv[1], L"exit") == 0)
        return 0;
    if (!take_pipes())
        return 2;
    if (argc >= 2 && lstrcmpW(argv[1], L"echo") == 0)
        return echo();
    if (argc != 5 || lstrcmpW(argv[1], L"create") != 0) {
        fwprintf(stderr, L"usage: %ls create DLL CLASS-ID INTERFACE-ID\n", argv[0]);
        return 2;
    }
    if (FAILED(CoInitialize(NULL)))
        return 3;
    if (!create(argv[2], argv[3], argv[4]))
        return 1;
    return serve();
}
