/*
 * Answers COM method calls from a prepared list of lines. script_load turns the script file into
 * ScriptLine entries; script_answer journals a call, takes the entry at script->next and acts on
 * its verb, and script_answer_text hands the result on as a plain BSTR. The hidden window and its
 * two flags belong to the module, not to a Script, so instances share them. A "window" answer must
 * come before a "posted" one, and the thread that made the window must dispatch messages in
 * between. The remaining functions make creation fail on request and write or remove the class's
 * registry keys.
 */
#define COBJMACROS
#include "script.h"

#include <ole2.h>
#include <olectl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* With length -1 the converted size already counts a terminator; with an explicit length it does
   not, and the extra unit set to 0 below is what ends the string. A length of 0 gives an empty
   string. The caller frees the result with HeapFree. */
static WCHAR *utf8_to_wide(const char *text, int length)
{
    int size = MultiByteToWideChar(CP_UTF8, 0, text, length, NULL, 0);
    WCHAR *wide = HeapAlloc(GetProcessHeap(), 0, (size_t)(size + 1) * sizeof(WCHAR));
    MultiByteToWideChar(CP_UTF8, 0, text, length, wide, size);
    wide[size] = 0;
    return wide;
}

/* Works in place, since an escape shrinks from two units to one and out can never overtake text.
   An unknown escape yields the character after the backslash, which is also how a doubled
   backslash becomes one. A lone backslash at the end is kept. */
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

/* NULL means that the file could not be opened, and GetLastError then still holds CreateFileW's
   reason, which answer_file reports. The buffer has one byte more than the file for a terminator,
   and the caller frees it. */
static char *read_file(const WCHAR *path, DWORD *length)
{
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    DWORD size, got = 0;
    char *data;
    if (file == INVALID_HANDLE_VALUE)
        return NULL;
    size = GetFileSize(file, NULL);
    data = HeapAlloc(GetProcessHeap(), 0, size + 1);
    ReadFile(file, data, size, &got, NULL);
    CloseHandle(file);
    data[got] = 0;
    if (length)
        *length = got;
    return data;
}

/* With the variable unset or the file not opened, the script stays empty and script_answer fails
   each call with "no answer left". */
void script_load(Script *script)
{
    WCHAR path[MAX_PATH];
    char *data, *line;
    script->lines = NULL;
    script->count = script->next = 0;
    if (!GetEnvironmentVariableW(L"SETTLEMENT_TEST_SCRIPT", path, MAX_PATH))
        return;
    data = read_file(path, NULL);
    if (!data)
        return;
    /* A stored line needs at least a tab and, except for the last, a newline, so n bytes hold at
       most n / 2 + 1 entries: the three bytes tab, newline, tab make two. The zeroed memory also
       terminates entry->verb, because the copy below writes no NUL. */
    script->lines = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(ScriptLine) * (strlen(data) / 2 + 1));
    for (line = data; *line;) {
        char *end = strchr(line, '\n');
        char *tab1, *tab2;
        size_t verb;
        if (end)
            *end = 0;
        /* Comparing end with line keeps end[-1] from reaching before an empty line. */
        if (end > line && end[-1] == '\r')
            end[-1] = 0;
        tab1 = strchr(line, '\t');
        /* A line without a tab, such as a blank one, gets no entry and so uses up no call. */
        if (tab1) {
            ScriptLine *entry = &script->lines[script->count++];
            *tab1 = 0;
            /* Text that does not start with a number gives 0, which script_answer takes as
               matching any operation. */
            entry->operation = atoi(line);
            tab2 = strchr(tab1 + 1, '\t');
            /* For "3", tab, "ok", tab, "hello", tab1 is at offset 1 and tab2 at 4, so the verb is
               4 - 1 - 1 = 2 characters long. */
            verb = tab2 ? (size_t)(tab2 - tab1 - 1) : strlen(tab1 + 1);
            /* Verbs are cut to 15 characters, which leaves the sixteenth byte as the terminator. */
            if (verb >= sizeof entry->verb)
                verb = sizeof entry->verb - 1;
            memcpy(entry->verb, tab1 + 1, verb);
            /* A missing TEXT becomes an empty string. Unescaping comes after the split at tabs, so
               an escaped tab in TEXT cannot be mistaken for a separator. */
            entry->text = utf8_to_wide(tab2 ? tab2 + 1 : "", -1);
            unescape(entry->text);
        }
        if (!end)
            break;
        line = end + 1;
    }
    /* The entries hold copies of verb and text, so nothing points into data any more. */
    HeapFree(GetProcessHeap(), 0, data);
}

void script_free(Script *script)
{
    int i;
    for (i = 0; i < script->count; ++i)
        HeapFree(GetProcessHeap(), 0, script->lines[i].text);
    HeapFree(GetProcessHeap(), 0, script->lines);
    script->lines = NULL;
    script->count = 0;
}

/* Escaping keeps raw tabs and newlines for the journal's own separators, so one call stays on one
   line. */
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
            /* Both halves of a surrogate pair must be converted together, as neither is a
               character alone. U+1F600 takes two units and gives four bytes, and i then skips the
               second unit. */
            int units = (i + 1 < length && IS_HIGH_SURROGATE(text[i])) ? 2 : 1;
            size = WideCharToMultiByte(CP_UTF8, 0, text + i, units, bytes, sizeof bytes, NULL, NULL);
            i += (UINT)units - 1;
        }
        /* The compound literal is a throwaway place for the byte count, which WriteFile requires
           when no OVERLAPPED is passed. */
        WriteFile(file, bytes, (DWORD)size, (DWORD[]){0}, NULL);
    }
}

/* Operation 6 with the arguments A1 and B2 is written as 6, tab, A1, tab, B2, newline. */
static void journal(int operation, BSTR *arguments, int count)
{
    WCHAR path[MAX_PATH];
    char number[16];
    HANDLE file;
    int i;
    if (!GetEnvironmentVariableW(L"SETTLEMENT_TEST_JOURNAL", path, MAX_PATH))
        return;
    /* Append access alone sends each write to the end of the file, and OPEN_ALWAYS keeps what
       earlier calls wrote. Opening and closing per call means that the line is written before a
       "crash" or "hang" verb runs. */
    file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return;
    wsprintfA(number, "%d", operation);
    WriteFile(file, number, (DWORD)strlen(number), (DWORD[]){0}, NULL);
    for (i = 0; i < count; ++i) {
        WriteFile(file, "\t", 1, (DWORD[]){0}, NULL);
        /* SysStringLen gives 0 for a null BSTR, which becomes an empty field, and it counts past
           embedded NULs. */
        append_escaped(file, arguments[i], SysStringLen(arguments[i]));
    }
    WriteFile(file, "\n", 1, (DWORD[]){0}, NULL);
    CloseHandle(file);
}

/* hr comes back unchanged even when no error object can be made, so callers can return this call's
   result directly. SetErrorInfo keeps a reference of its own, hence the two releases here. */
HRESULT script_fail(HRESULT hr, const WCHAR *description)
{
    ICreateErrorInfo *create;
    if (SUCCEEDED(CreateErrorInfo(&create))) {
        IErrorInfo *error;
        ICreateErrorInfo_SetDescription(create, (LPOLESTR)description);
        ICreateErrorInfo_SetSource(create, (LPOLESTR)L"SettlementTest.SettlementComponent");
        if (SUCCEEDED(ICreateErrorInfo_QueryInterface(create, &IID_IErrorInfo, (void **)&error))) {
            SetErrorInfo(0, error);
            IErrorInfo_Release(error);
        }
        ICreateErrorInfo_Release(create);
    }
    return hr;
}

/* ---- the hidden window: what a vendor's reader code keeps for its device */

#define POSTED_MESSAGE (WM_APP + 7)

/* Created by the first "window" answer and reused by later ones. */
static HWND hidden_window;
/* Both flags are set by the window procedure, cleared by make_hidden_window and read by the
   "posted" verb. */
static LONG posted_handled;
static LONG timer_handled;

/* Runs only when the thread that created the window dispatches messages or is sent one, so the
   flags show whether that thread kept pumping between calls. */
static LRESULT CALLBACK hidden_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == POSTED_MESSAGE) {
        InterlockedExchange(&posted_handled, 1);
        return 0;
    }
    if (message == WM_TIMER) {
        /* A SetTimer timer repeats until killed; wparam carries its id, so this makes it fire
           once. */
        KillTimer(window, wparam);
        InterlockedExchange(&timer_handled, 1);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

static HRESULT make_hidden_window(void)
{
    static const WCHAR class_name[] = L"SettlementTestReader";
    WNDCLASSW window_class;
    WCHAR message[128];
    memset(&window_class, 0, sizeof window_class);
    window_class.lpfnWndProc = hidden_window_procedure;
    window_class.hInstance = GetModuleHandleW(NULL);
    window_class.lpszClassName = class_name;
    /* On a later call the class exists already and this fails, which does not matter:
       CreateWindowExW is what shows whether the class is usable. */
    RegisterClassW(&window_class);
    if (!hidden_window)
        hidden_window = CreateWindowExW(0, class_name, L"reader", WS_OVERLAPPED, 0, 0, 10, 10, NULL, NULL,
                                        window_class.hInstance, NULL);
    if (!hidden_window) {
        wsprintfW(message, L"CreateWindowEx failed: error %lu", GetLastError());
        return script_fail(E_FAIL, message);
    }
    /* Cleared before the new message and timer are started, so that a reused window has to handle
       them afresh. */
    posted_handled = timer_handled = 0;
    if (!PostMessageW(hidden_window, POSTED_MESSAGE, 0, 0) || !SetTimer(hidden_window, 1, 10, NULL)) {
        wsprintfW(message, L"PostMessage or SetTimer failed: error %lu", GetLastError());
        return script_fail(E_FAIL, message);
    }
    return S_OK;
}

/* ---- the answers */

static HRESULT answer_box(const WCHAR *text, VARIANT *result)
{
    WCHAR title[256];
    const WCHAR *bar = wcschr(text, L'|');
    WCHAR answer[64];
    int pressed;
    /* "Reader|Insert card" gives length 6, the title "Reader" and the text "Insert card". Without
       a bar the title is empty and the whole text is shown. */
    size_t length = bar ? (size_t)(bar - text) : 0;
    if (length >= sizeof title / sizeof title[0])
        length = sizeof title / sizeof title[0] - 1;
    memcpy(title, text, length * sizeof(WCHAR));
    title[length] = 0;
    /* Blocks until the box is closed. Its own message loop also dispatches to other windows of
       this thread, so the hidden window can get its message and timer meanwhile. */
    pressed = MessageBoxW(NULL, bar ? bar + 1 : text, title, MB_OK);
    if (pressed == 0) {
        wsprintfW(answer, L"MessageBox failed: error %lu", GetLastError());
        return script_fail(E_FAIL, answer);
    }
    wsprintfW(answer, L"MessageBox returned %d", pressed);
    V_VT(result) = VT_BSTR;
    V_BSTR(result) = SysAllocString(answer);
    return S_OK;
}

/* A relative name is resolved against the process's current directory, the one that "cwd" answers. */
static HRESULT answer_file(const WCHAR *name, VARIANT *result)
{
    DWORD length = 0;
    char *data = read_file(name, &length);
    WCHAR message[MAX_PATH + 64];
    if (!data) {
        wsprintfW(message, L"cannot open %s: error %lu", name, GetLastError());
        return script_fail(E_FAIL, message);
    }
    {
        WCHAR *wide = utf8_to_wide(data, (int)length);
        V_VT(result) = VT_BSTR;
        /* SysAllocString stops at the first NUL, so a file containing one is answered only up to
           there. */
        V_BSTR(result) = SysAllocString(wide);
        HeapFree(GetProcessHeap(), 0, wide);
    }
    HeapFree(GetProcessHeap(), 0, data);
    return S_OK;
}

HRESULT script_answer(Script *script, int operation, BSTR *arguments, int count, VARIANT *result, IDispatch *object)
{
    ScriptLine *line;
    WCHAR message[128];
    /* Comes before every check, so calls that fail for a missing or mismatched line are recorded
       too. */
    journal(operation, arguments, count);
    if (!result)
        return E_POINTER;
    VariantInit(result);
    if (script->next >= script->count)
        return script_fail(E_FAIL, L"script: no answer left");
    line = &script->lines[script->next];
    /* An operation 0 line is never stepped past, so lines after it are not reached. A mismatched
       line is used up: with lines for 1 and 3, a call of 2 fails and a following call of 3
       succeeds. */
    if (line->operation != 0)
        ++script->next;
    if (line->operation != operation && line->operation != 0) {
        wsprintfW(message, L"script: operation %d called where the script expects %d", operation, line->operation);
        return script_fail(E_FAIL, message);
    }
    /* Set ahead for the text verbs that follow; it goes back to VT_EMPTY before the failing and
       VARIANT verbs further down. */
    V_VT(result) = VT_BSTR;
    if (!strcmp(line->verb, "ok")) {
        V_BSTR(result) = SysAllocString(line->text);
        return S_OK;
    }
    if (!strcmp(line->verb, "bits")) {
        V_BSTR(result) = SysAllocString(sizeof(void *) == 8 ? L"64" : L"32");
        return S_OK;
    }
    if (!strcmp(line->verb, "gbk")) {
        /* The length -1 makes both sizes count the terminator, hence wide - 1 for the BSTR, which
           adds room for its own. For "ab" size and wide are 3 and the BSTR's length is 2.
           Characters that the code page lacks do not survive the trip. */
        int size = WideCharToMultiByte(CP_ACP, 0, line->text, -1, NULL, 0, NULL, NULL);
        char *narrow = HeapAlloc(GetProcessHeap(), 0, (size_t)size);
        int wide;
        WideCharToMultiByte(CP_ACP, 0, line->text, -1, narrow, size, NULL, NULL);
        wide = MultiByteToWideChar(CP_ACP, 0, narrow, -1, NULL, 0);
        V_BSTR(result) = SysAllocStringLen(NULL, (UINT)(wide - 1));
        MultiByteToWideChar(CP_ACP, 0, narrow, -1, V_BSTR(result), wide);
        HeapFree(GetProcessHeap(), 0, narrow);
        return S_OK;
    }
    if (!strcmp(line->verb, "ansi")) {
        /* TEXT is bytes in hexadecimal, read as the ANSI code page's. */
        char bytes[256];
        int count = 0;
        int wide;
        const WCHAR *at;
        /* Takes two digits at a time: "4142" gives the bytes 0x41 and 0x42. An odd last digit is
           dropped, and reading stops at 256 bytes. */
        for (at = line->text; at[0] && at[1] && count < (int)sizeof bytes; at += 2) {
            WCHAR pair[3] = {at[0], at[1], 0};
            bytes[count++] = (char)wcstoul(pair, NULL, 16);
        }
        wide = MultiByteToWideChar(CP_ACP, 0, bytes, count, NULL, 0);
        /* The byte count is explicit here, so wide includes no terminator and is the BSTR's full
           length. */
        V_BSTR(result) = SysAllocStringLen(NULL, (UINT)wide);
        MultiByteToWideChar(CP_ACP, 0, bytes, count, V_BSTR(result), wide);
        return S_OK;
    }
    if (!strcmp(line->verb, "print")) {
        printf("noise from the component on its standard output\n");
        /* The C runtime may buffer output to a pipe or file; flushing puts the noise out before
           the call returns. */
        fflush(stdout);
        V_BSTR(result) = SysAllocString(line->text);
        return S_OK;
    }
    if (!strcmp(line->verb, "cwd")) {
        WCHAR folder[MAX_PATH];
        GetCurrentDirectoryW(MAX_PATH, folder);
        V_BSTR(result) = SysAllocString(folder);
        return S_OK;
    }
    if (!strcmp(line->verb, "file"))
        return answer_file(line->text, result);
    if (!strcmp(line->verb, "window")) {
        HRESULT hr = make_hidden_window();
        if (SUCCEEDED(hr))
            V_BSTR(result) = SysAllocString(line->text);
        return hr;
    }
    if (!strcmp(line->verb, "posted")) {
        if (posted_handled && timer_handled) {
            V_BSTR(result) = SysAllocString(line->text);
            return S_OK;
        }
        V_VT(result) = VT_EMPTY;
        /* When neither has arrived, only the posted message is named. */
        wsprintfW(message, L"the window has not had %s", !posted_handled ? L"the posted message" : L"the timer");
        return script_fail(E_FAIL, message);
    }
    if (!strcmp(line->verb, "box"))
        return answer_box(line->text, result);
    V_VT(result) = VT_EMPTY;
    if (!strcmp(line->verb, "fail"))
        return script_fail(E_FAIL, line->text);
    if (!strcmp(line->verb, "fail-empty"))
        return script_fail(E_FAIL, L"");
    if (!strcmp(line->verb, "fail-bare"))
        return (HRESULT)0x80040201;
    if (!strcmp(line->verb, "fail-hr")) {
        /* Drops error information that an earlier failure may have left on this thread, so the
           caller cannot take it for this one's. */
        SetErrorInfo(0, NULL);
        /* Parsed as unsigned because failure codes have the top bit set: 80040201 is beyond the
           range of a signed LONG. */
        return (HRESULT)wcstoul(line->text, NULL, 16);
    }
    if (!strcmp(line->verb, "crash")) {
        *(volatile int *)0 = 1;
        return E_FAIL;
    }
    /* The thread sleeps without dispatching messages, so its windows stop responding as well. */
    if (!strcmp(line->verb, "hang")) {
        for (;;)
            Sleep(INFINITE);
    }
    /* the VARIANT verbs */
    if (!strcmp(line->verb, "empty"))
        return S_OK;
    if (!strcmp(line->verb, "null")) {
        V_VT(result) = VT_NULL;
        return S_OK;
    }
    /* This is the value by which COM callers conventionally mark an omitted optional argument. */
    if (!strcmp(line->verb, "error")) {
        V_VT(result) = VT_ERROR;
        V_ERROR(result) = DISP_E_PARAMNOTFOUND;
        return S_OK;
    }
    /* By COM convention a null BSTR means the same as a zero-length one; this verb and "emptybstr"
       give the caller one of each. */
    if (!strcmp(line->verb, "nullbstr")) {
        V_VT(result) = VT_BSTR;
        V_BSTR(result) = NULL;
        return S_OK;
    }
    if (!strcmp(line->verb, "emptybstr")) {
        V_VT(result) = VT_BSTR;
        V_BSTR(result) = SysAllocStringLen(NULL, 0);
        return S_OK;
    }
    if (!strcmp(line->verb, "int")) {
        V_VT(result) = VT_I4;
        V_I4(result) = (LONG)wcstol(line->text, NULL, 10);
        return S_OK;
    }
    /* "abc" becomes a BSTR of length 9, three letters and six NULs, so SysStringLen says 9 where a
       NUL-terminated read finds 3. The memset is needed because SysAllocStringLen without a source
       leaves the contents unset. */
    if (!strcmp(line->verb, "padded")) {
        UINT length = (UINT)lstrlenW(line->text);
        V_VT(result) = VT_BSTR;
        V_BSTR(result) = SysAllocStringLen(NULL, length * 3);
        memset(V_BSTR(result), 0, length * 3 * sizeof(WCHAR));
        memcpy(V_BSTR(result), line->text, length * sizeof(WCHAR));
        return S_OK;
    }
    /* Without an object this falls through to the unknown verb failure. The added reference
       belongs to the caller, whose VariantClear releases it. */
    if (!strcmp(line->verb, "object") && object) {
        V_VT(result) = VT_DISPATCH;
        V_DISPATCH(result) = object;
        IDispatch_AddRef(object);
        return S_OK;
    }
    return script_fail(E_FAIL, L"script: unknown verb");
}

HRESULT script_answer_text(Script *script, int operation, BSTR *arguments, int count, BSTR *result)
{
    VARIANT answer;
    HRESULT hr;
    if (!result)
        return E_POINTER;
    *result = NULL;
    hr = script_answer(script, operation, arguments, count, &answer, NULL);
    if (FAILED(hr))
        return hr;
    /* The check is on the type, not the verb: "int" or "null" is refused, while "nullbstr",
       "emptybstr" and "padded" pass. On success the BSTR moves to the caller, so answer must not
       be cleared. */
    if (V_VT(&answer) != VT_BSTR) {
        VariantClear(&answer);
        return script_fail(E_FAIL, L"script: a VARIANT verb for a method that returns a BSTR");
    }
    *result = V_BSTR(&answer);
    return S_OK;
}

/* Called before an instance is allocated, so a failure leaves nothing to undo. An unset variable
   leaves how empty, which matches no case. */
HRESULT script_creation_fails(void)
{
    char how[32] = "";
    GetEnvironmentVariableA("SETTLEMENT_TEST_CREATE", how, sizeof how);
    if (!strcmp(how, "fail"))
        return script_fail(E_FAIL, L"读卡器初始化失败");
    if (!strcmp(how, "fail-bare"))
        return (HRESULT)0x80040202;
    if (!strcmp(how, "crash"))
        *(volatile int *)0 = 1;
    return S_OK;
}

/* name becomes the default value of the CLSID key and the module's own path that of
   InprocServer32. Writing under HKEY_CLASSES_ROOT needs the rights to do so; if the second key
   cannot be made, the first one stays. */
HRESULT script_register(HINSTANCE module, const WCHAR *class_id, const WCHAR *name)
{
    WCHAR path[MAX_PATH];
    WCHAR key_name[128];
    HKEY key;
    DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    static const WCHAR model[] = L"Apartment";
    wsprintfW(key_name, L"CLSID\\%s", class_id);
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key_name, 0, NULL, 0, KEY_WRITE, NULL, &key, NULL) != ERROR_SUCCESS)
        return SELFREG_E_CLASS;
    /* REG_SZ sizes are in bytes and include the terminator, hence the + 1 and the multiplication. */
    RegSetValueExW(key, NULL, 0, REG_SZ, (const BYTE *)name, (DWORD)((lstrlenW(name) + 1) * sizeof(WCHAR)));
    RegCloseKey(key);
    wsprintfW(key_name, L"CLSID\\%s\\InprocServer32", class_id);
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key_name, 0, NULL, 0, KEY_WRITE, NULL, &key, NULL) != ERROR_SUCCESS)
        return SELFREG_E_CLASS;
    RegSetValueExW(key, NULL, 0, REG_SZ, (const BYTE *)path, (length + 1) * sizeof(WCHAR));
    /* Apartment threading has COM call an object on the thread of the single-threaded apartment it
       was made in. sizeof model covers the terminator: 10 units, 20 bytes. */
    RegSetValueExW(key, L"ThreadingModel", 0, REG_SZ, (const BYTE *)model, sizeof model);
    RegCloseKey(key);
    return S_OK;
}

void script_unregister(const WCHAR *class_id)
{
    WCHAR key_name[128];
    wsprintfW(key_name, L"CLSID\\%s", class_id);
    /* Deletes the subkeys too, so InprocServer32 goes with its parent. */
    RegDeleteTreeW(HKEY_CLASSES_ROOT, key_name);
}
