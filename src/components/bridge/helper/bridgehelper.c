/* The bridge helper: a Windows program, run under Wine, that loads one COM
 * in-process server, creates one instance of a class through one interface and
 * serves its calls to the console over standard input and output, in the
 * frames of the component host's protocol (process/protocol.h), one at a
 * time. Built twice, 32-bit and 64-bit, since a process loads only DLLs of its
 * own bitness. The operations' names and order are the module contract's
 * (settlement/componentmodule.h).
 *
 *   settlement-bridge-helperNN.exe create DLL CLASS-ID INTERFACE-ID [FOLDER]
 *   settlement-bridge-helperNN.exe ready DLL CLASS-ID INTERFACE-ID [FOLDER]
 *   settlement-bridge-helperNN.exe lookup CLASS-ID  (prints the class's DLL in each registry view)
 *   settlement-bridge-helperNN.exe exit        (starts and ends: a start's bare cost)
 *   settlement-bridge-helperNN.exe echo        (answers every frame with itself)
 *
 * The component runs in FOLDER as its current folder, by default its own
 * folder, since vendors open their settings by a relative name.
 *
 * Started "ready", ahead of its run, the helper starts (Wine, COM, the
 * standard type library, the component's current folder) and waits, the DLL
 * not loaded, until the console's CREATE frame asks it to create the
 * instance; when the console closes the pipe instead, it ends with status 0.
 * Until then the component's thread reads the pipe itself.
 *
 * Nothing but frames ever reaches the protocol pipe: the helper keeps private
 * copies of its pipes and points the standard output, which the DLL may write
 * to, at the standard error. A crash anywhere in the process ends it with one
 * frame naming the exception, and no debugger or dialog.
 *
 * Three threads. The component's, a single-threaded apartment, makes the
 * instance and every call, and between calls dispatches the messages and
 * timers of the component's windows. A reader waits for the console's
 * requests and hands them over; when the console goes away it ends the
 * process there and then, whatever the component is doing. A watcher looks
 * at the windows the process shows while a call waits, and reports them. */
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

#include "binding.h"
#include "process/protocol.h"

#define COUNT_OPERATION_(tail, number, name, arguments) +1
enum { OPERATION_COUNT = 0 SETTLEMENT_OPERATIONS(COUNT_OPERATION_) };
#undef COUNT_OPERATION_

static HANDLE protocol_in = INVALID_HANDLE_VALUE;
static HANDLE protocol_out = INVALID_HANDLE_VALUE;
static volatile LONG creating = 1;
/* The number of the call being answered; 0 while the start is. */
static volatile UINT32 answering = 0;
/* One frame at a time on the pipe: the component's thread answers, the
 * watcher reports windows while an answer is awaited (waiting is 1) and never
 * after it. */
static CRITICAL_SECTION sending;
static volatile LONG waiting = 1;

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
 * the exception filter never interleaves with half a frame. With the lock held. */
static int write_frame(UINT32 kind, UINT32 first, UINT32 second, const Text *texts, UINT32 count)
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

/* An answer, which ends the wait for it. */
static int send_frame(UINT32 kind, UINT32 first, UINT32 second, const Text *texts, UINT32 count)
{
    int ok;
    EnterCriticalSection(&sending);
    waiting = 0;
    ok = write_frame(kind, first, second, texts, count);
    LeaveCriticalSection(&sending);
    return ok;
}

/* From here on the console waits for the answer to the call numbered sequence. */
static void begin_answer(UINT32 sequence)
{
    EnterCriticalSection(&sending);
    answering = sequence;
    waiting = 1;
    LeaveCriticalSection(&sending);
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
    static int tries;
    code = pointers->ExceptionRecord->ExceptionCode;
    length = wsprintfW(address, L"%p", pointers->ExceptionRecord->ExceptionAddress);
    /* Not in the middle of the watcher's report, if it is writing one. */
    for (tries = 0; tries < 200 && !TryEnterCriticalSection(&sending); ++tries)
        Sleep(1);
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

/* ---- the instance */

static IDispatch *instance;
static Binding binding;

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

/* The folder a path is in, as a path of its own. */
static void folder_of(const WCHAR *path, WCHAR *folder, size_t room)
{
    WCHAR *end;
    lstrcpynW(folder, path, (int)room);
    end = wcsrchr(folder, L'\\');
    if (end && end > folder) {
        if (end == folder + 2 && folder[1] == L':')
            ++end; /* the drive's root: C:\ */
        *end = 0;
    }
}

/* The component's current folder: FOLDER, or by default its own. */
static void enter_folder(const WCHAR *dll, const WCHAR *folder)
{
    WCHAR own[MAX_PATH];
    if (!folder || !*folder) {
        folder_of(dll, own, MAX_PATH);
        folder = own;
    }
    SetCurrentDirectoryW(folder);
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
        /* Which import is missing the console finds out itself, along the
         * loader's search. */
        DWORD error = GetLastError();
        WCHAR message[512] = L"";
        Text text;
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL, error, 0, message,
                       sizeof message / sizeof message[0], NULL);
        text = text_of(message);
        send_frame(SETTLEMENT_FRAME_LOAD_FAILED, error, 0, &text, 1);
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
    if (!bind_operations(instance, &interface_id, &binding)) {
        Text texts[3];
        texts[0] = text_of(binding.problem_lines);
        texts[1] = text_of(binding.method_lines);
        texts[2] = text_of(binding.interface_name);
        send_frame(SETTLEMENT_FRAME_BINDING_FAILED, (UINT32)binding.way, 0, texts, 3);
        return 0;
    }
    creating = 0;
    return send_frame(SETTLEMENT_FRAME_CREATED, GetACP(), (UINT32)binding.bound, NULL, 0);
}

/* A text as it is, NULs in it included (the console says what they mean);
 * anything else as what it is, with its value where it converts. */
static void send_result(VARIANT *result)
{
    VARIANT *value = result;
    VARTYPE type;
    if (V_VT(value) == (VT_VARIANT | VT_BYREF) && V_VARIANTREF(value))
        value = V_VARIANTREF(value);
    type = V_VT(value);
    if (type == VT_BSTR || type == (VT_BSTR | VT_BYREF)) {
        BSTR text = type == VT_BSTR ? V_BSTR(value) : (V_BSTRREF(value) ? *V_BSTRREF(value) : NULL);
        Text sent;
        if (!text) {
            send_frame(SETTLEMENT_FRAME_NOT_TEXT, VT_BSTR, 0, NULL, 0);
            return;
        }
        sent = text_of_bstr(text);
        send_frame(SETTLEMENT_FRAME_CALL_SUCCEEDED, 0, 0, &sent, 1);
        return;
    }
    if (type == VT_EMPTY || type == VT_NULL) {
        send_frame(SETTLEMENT_FRAME_NOT_TEXT, type, 0, NULL, 0);
        return;
    }
    if (type == VT_ERROR) {
        send_frame(SETTLEMENT_FRAME_NOT_TEXT, type, (UINT32)V_ERROR(value), NULL, 0);
        return;
    }
    {
        VARIANT converted;
        HRESULT hr;
        VariantInit(&converted);
        hr = VariantChangeType(&converted, value, 0, VT_BSTR);
        if (SUCCEEDED(hr) && V_VT(&converted) == VT_BSTR) {
            Text text = text_of_bstr(V_BSTR(&converted));
            send_frame(SETTLEMENT_FRAME_NOT_TEXT, type, 0, &text, 1);
        } else {
            send_frame(SETTLEMENT_FRAME_NOT_TEXT, type, (UINT32)(FAILED(hr) ? hr : E_UNEXPECTED), NULL, 0);
        }
        VariantClear(&converted);
    }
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

    if (operation < 1 || operation > OPERATION_COUNT || binding.dispids[operation - 1] == DISPID_UNKNOWN) {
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
    hr = IDispatch_Invoke(instance, binding.dispids[operation - 1], &IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD,
                          &parameters, &result, &exception, &bad_argument);
    if (SUCCEEDED(hr)) {
        send_result(&result);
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

/* ---- the requests, read on a thread of their own */

/* The requests read and not yet taken: the console sends the next only once
 * it has the answer, so one waits at most (and the release after it). */
#define PENDING_ROOM 4
static HANDLE request_ready; /* set when a request is put in pending */
static CRITICAL_SECTION pending_lock;
static CONDITION_VARIABLE pending_room;
static Frame pending[PENDING_ROOM];
static int pending_first;
static volatile LONG pending_count;
/* 1 while the apartment's thread may block for a request: only then does
 * the reader set the event, a call to the wineserver and a wake-up. */
static volatile LONG apartment_waiting;
/* A helper started ready reads the word to create itself; the reader
 * starts reading once it has. */
static HANDLE reader_go;

static int take_request(Frame *frame)
{
    int taken = 0;
    EnterCriticalSection(&pending_lock);
    if (pending_count > 0) {
        *frame = pending[pending_first];
        pending_first = (pending_first + 1) % PENDING_ROOM;
        InterlockedDecrement(&pending_count);
        taken = 1;
        WakeConditionVariable(&pending_room);
    }
    LeaveCriticalSection(&pending_lock);
    return taken;
}

static DWORD WINAPI read_requests(void *unused)
{
    (void)unused;
    if (reader_go)
        WaitForSingleObject(reader_go, INFINITE);
    for (;;) {
        Frame frame;
        if (!read_frame(&frame)) {
            /* The console has gone, a kill -9 included, or broke the
             * protocol: the component goes too, mid-call or not, with
             * whatever window it shows. */
            TerminateProcess(GetCurrentProcess(), 1);
            return 1;
        }
        EnterCriticalSection(&pending_lock);
        while (pending_count == PENDING_ROOM)
            SleepConditionVariableCS(&pending_room, &pending_lock, INFINITE);
        pending[(pending_first + pending_count) % PENDING_ROOM] = frame;
        InterlockedIncrement(&pending_count);
        LeaveCriticalSection(&pending_lock);
        if (InterlockedCompareExchange(&apartment_waiting, 0, 0))
            SetEvent(request_ready);
        if (frame.kind == SETTLEMENT_FRAME_RELEASE)
            return 0; /* and the end of the pipe is the console's to make */
    }
}

/* The messages waiting for the thread's windows, at most limit of them
 * (-1: all). */
static void dispatch_messages(int limit)
{
    MSG message;
    while (limit != 0 && PeekMessageW(&message, NULL, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
        if (limit > 0)
            --limit;
    }
}

/* Between requests the apartment's thread dispatches its windows' messages
 * and timers, as a Windows client's message loop would. */
/* The next request, when it comes within a moment of the last answer (a
 * scenario's next call), is taken without a wait in the wineserver. */
static int request_soon(Frame *frame)
{
    LARGE_INTEGER frequency, start, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    do {
        if (InterlockedCompareExchange(&pending_count, 0, 0) > 0)
            return take_request(frame);
        SwitchToThread();
        QueryPerformanceCounter(&now);
    } while ((now.QuadPart - start.QuadPart) * 1000000 / frequency.QuadPart < 200);
    return 0;
}

static int serve(void)
{
    for (;;) {
        Frame frame;
        int taken = request_soon(&frame);
        if (!taken) {
            InterlockedExchange(&apartment_waiting, 1);
            taken = take_request(&frame);
        }
        if (!taken) {
            DWORD woke = MsgWaitForMultipleObjectsEx(1, &request_ready, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
            InterlockedExchange(&apartment_waiting, 0);
            if (woke == WAIT_OBJECT_0 + 1) {
                dispatch_messages(-1);
            } else if (woke == WAIT_OBJECT_0) {
                /* What the last call posted is handled before the next
                 * request, as in a client that pumps (a bounded number,
                 * should a window flood them). */
                dispatch_messages(256);
            } else {
                break;
            }
            continue;
        }
        if (frame.kind == SETTLEMENT_FRAME_RELEASE) {
            free_frame(&frame);
            break;
        }
        if (frame.kind == SETTLEMENT_FRAME_CALL) {
            begin_answer(frame.sequence);
            call(&frame);
        }
        free_frame(&frame);
    }
    if (instance)
        IDispatch_Release(instance);
    binding_free(&binding);
    return 0;
}

/* ---- the windows the component shows while a call waits */

typedef struct {
    WCHAR *data;
    size_t length, room;
} Lines;

static void add_text(Lines *lines, const WCHAR *text, size_t length)
{
    if (lines->length + length + 1 > lines->room) {
        size_t room = (lines->room ? lines->room * 2 : 512) + length;
        WCHAR *grown = lines->data ? HeapReAlloc(GetProcessHeap(), 0, lines->data, room * sizeof(WCHAR))
                                   : HeapAlloc(GetProcessHeap(), 0, room * sizeof(WCHAR));
        if (!grown)
            return;
        lines->data = grown;
        lines->room = room;
    }
    memcpy(lines->data + lines->length, text, length * sizeof(WCHAR));
    lines->length += length;
    lines->data[lines->length] = 0;
}

/* Its text as the window keeps it, with tabs and line breaks made blanks:
 * never a message to the window, whose thread may be busy. */
static void add_window_text(Lines *lines, HWND window)
{
    WCHAR text[1024];
    int length = InternalGetWindowText(window, text, sizeof text / sizeof text[0]);
    int i;
    for (i = 0; i < length; ++i)
        if (text[i] == L'\t' || text[i] == L'\n' || text[i] == L'\r')
            text[i] = L' ';
    add_text(lines, text, (size_t)(length > 0 ? length : 0));
}

/* The texts in a window that a person reads: its static texts and edit fields. */
static BOOL CALLBACK add_child_text(HWND child, LPARAM parameter)
{
    Lines *lines = (Lines *)parameter;
    WCHAR kind[32];
    WCHAR text[8];
    if (!IsWindowVisible(child) || !GetClassNameW(child, kind, sizeof kind / sizeof kind[0]))
        return TRUE;
    if (lstrcmpiW(kind, L"Static") != 0 && lstrcmpiW(kind, L"Edit") != 0)
        return TRUE;
    if (InternalGetWindowText(child, text, sizeof text / sizeof text[0]) <= 0)
        return TRUE;
    add_text(lines, L"\t", 1);
    add_window_text(lines, child);
    return TRUE;
}

static BOOL CALLBACK add_window(HWND window, LPARAM parameter)
{
    Lines *lines = (Lines *)parameter;
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != GetCurrentProcessId() || !IsWindowVisible(window))
        return TRUE;
    add_window_text(lines, window);
    EnumChildWindows(window, add_child_text, parameter);
    add_text(lines, L"\n", 1);
    return TRUE;
}

static DWORD WINAPI watch_windows(void *unused) __attribute__((noreturn));
static DWORD WINAPI watch_windows(void *unused)
{
    WCHAR *reported = NULL;
    UINT32 reported_for = 0;
    int reported_any = 0;
    (void)unused;
    for (;;) {
        Lines now = {NULL, 0, 0};
        Sleep(200);
        if (!waiting)
            continue;
        EnumWindows(add_window, (LPARAM)&now);
        add_text(&now, L"", 0);
        EnterCriticalSection(&sending);
        if (waiting && now.data) {
            int fresh = !reported_any || reported_for != answering;
            int changed = reported && lstrcmpW(reported, now.data) != 0;
            /* A new call's windows once it shows one; then every change,
             * closing them included. */
            if ((fresh && now.length > 0) || (!fresh && changed)) {
                Text text;
                text.data = now.data;
                text.length = (UINT32)now.length;
                write_frame(SETTLEMENT_FRAME_WINDOWS, 0, 0, &text, 1);
                HeapFree(GetProcessHeap(), 0, reported);
                reported = now.data;
                now.data = NULL;
                reported_for = answering;
                reported_any = 1;
            }
        }
        LeaveCriticalSection(&sending);
        HeapFree(GetProcessHeap(), 0, now.data);
    }
}

/* ---- a class registered a moment ago, as the running Wine knows it */

static void print_registration(HKEY root, REGSAM view, const WCHAR *class_text, const char *name)
{
    WCHAR key[128];
    WCHAR path[1024];
    WCHAR expanded[1024];
    DWORD size = sizeof path - sizeof(WCHAR);
    DWORD type = 0;
    HKEY opened;
    char utf8[4096];
    wsprintfW(key, L"Software\\Classes\\CLSID\\%s\\InprocServer32", class_text);
    if (RegOpenKeyExW(root, key, 0, KEY_QUERY_VALUE | view, &opened) != ERROR_SUCCESS)
        return;
    if (RegQueryValueExW(opened, NULL, NULL, &type, (BYTE *)path, &size) == ERROR_SUCCESS
        && (type == REG_SZ || type == REG_EXPAND_SZ)) {
        path[size / sizeof(WCHAR)] = 0;
        if (type == REG_EXPAND_SZ && ExpandEnvironmentStringsW(path, expanded, sizeof expanded / sizeof expanded[0]))
            lstrcpynW(path, expanded, sizeof path / sizeof path[0]);
        WideCharToMultiByte(CP_UTF8, 0, path, -1, utf8, sizeof utf8, NULL, NULL);
        printf("%s\t%s\n", name, utf8);
    }
    RegCloseKey(opened);
}

/* One line for each registration: HKCU64, HKCU32, HKLM64 or HKLM32, a tab,
 * the path; in the order a client looks. */
static int lookup(const WCHAR *class_text)
{
    print_registration(HKEY_CURRENT_USER, KEY_WOW64_64KEY, class_text, "HKCU64");
    print_registration(HKEY_CURRENT_USER, KEY_WOW64_32KEY, class_text, "HKCU32");
    print_registration(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, class_text, "HKLM64");
    print_registration(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, class_text, "HKLM32");
    fflush(stdout);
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
    InitializeCriticalSection(&sending);
    SetUnhandledExceptionFilter(on_crash);
    if (argc >= 2 && lstrcmpW(argv[1], L"exit") == 0)
        return 0;
    if (argc == 3 && lstrcmpW(argv[1], L"lookup") == 0)
        return lookup(argv[2]);
    if (!take_pipes())
        return 2;
    if (argc >= 2 && lstrcmpW(argv[1], L"echo") == 0)
        return echo();
    if ((argc != 5 && argc != 6) || (lstrcmpW(argv[1], L"create") != 0 && lstrcmpW(argv[1], L"ready") != 0)) {
        fwprintf(stderr, L"usage: %ls create|ready DLL CLASS-ID INTERFACE-ID [FOLDER]\n", argv[0]);
        return 2;
    }
    if (lstrcmpW(argv[1], L"ready") == 0) {
        /* Nothing to report before the word to create. */
        waiting = 0;
        reader_go = CreateEventW(NULL, TRUE, FALSE, NULL);
        if (!reader_go)
            return 3;
    }
    if (FAILED(CoInitialize(NULL)))
        return 3;
    if (reader_go) {
        /* What every dual interface's type information refers to (IDispatch
         * and IUnknown), Windows' own and not the component's: kept loaded,
         * the binding does not read it at the click. */
        ITypeLib *standard = NULL;
        LoadRegTypeLib(&IID_StdOle, 2, 0, LOCALE_NEUTRAL, &standard);
    }
    /* From the start: a console that goes while the component starts (a box
     * in DllMain or in CreateInstance) ends it too, and the windows of the
     * start are reported. */
    request_ready = CreateEventW(NULL, FALSE, FALSE, NULL);
    InitializeCriticalSection(&pending_lock);
    InitializeConditionVariable(&pending_room);
    if (!request_ready)
        return 3;
    CloseHandle(CreateThread(NULL, 0, read_requests, NULL, 0, NULL));
    CloseHandle(CreateThread(NULL, 0, watch_windows, NULL, 0, NULL));
    enter_folder(argv[2], argc == 6 ? argv[5] : NULL);
    if (reader_go) {
        /* Started ready: the word to create, and nothing else, read here;
         * the end of the pipe instead ends a helper not used quietly. */
        Frame frame;
        if (!read_frame(&frame)) {
            free_frame(&frame);
            return 0;
        }
        free_frame(&frame);
        if (frame.kind != SETTLEMENT_FRAME_CREATE)
            return 1;
        SetEvent(reader_go);
        EnterCriticalSection(&sending);
        waiting = 1;
        LeaveCriticalSection(&sending);
    }
    if (!create(argv[2], argv[3], argv[4]))
        return 1;
    return serve();
}
