/* The settlement class in the shapes of vendororder.idl: a dispinterface
 * that the component dispatches itself by dispatch id (as a late-bound
 * server written in C does), or a dual interface dispatched through the type
 * library. With SETTLEMENT_TEST_NO_TYPE_INFO a plain IDispatch that gives no
 * type information at all and knows its methods' names only. Every method answers from the script (script.h) under its own
 * operation number; the vendor's methods GetVersion and SetPort under 110
 * and 111, so that a call that reaches one of them shows in the journal. */
#define COBJMACROS
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include "script.h"
#include "vendororder.h"

/* Set once at process attach and read afterwards: load_type_info turns it into the path of this
   DLL's own file, and DllRegisterServer passes it to script_register. With the handle of another
   module, both would work on the wrong file. */
static HINSTANCE module_instance;
/* Components alive, not references to them: raised once in factory_CreateInstance, lowered once in
   component_Release when the last reference goes. DllCanUnloadNow reads it. The interlocked calls
   keep the count right when creation and release happen on different threads. */
static LONG objects;

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        module_instance = instance;
        /* Nothing here acts on threads starting or ending, so the loader is told to leave those
           notices out. */
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

#define GET_VERSION 110
#define SET_PORT 111

#ifdef SETTLEMENT_TEST_DIVIDE_TWO
/* Divide with one text too many. The methods table takes the count from here, while the dual shape
   chooses F2 over F1 by the same define. Both have to agree with the type library the shape is
   built with. */
#define DIVIDE_TEXTS 2
#else
#define DIVIDE_TEXTS 1
#endif

#ifndef SETTLEMENT_TEST_DUAL
/* What the component's own Invoke dispatches by. */
typedef struct {
    /* What GetIDsOfNames gives out and Invoke looks up. It follows the shape's own order and is
       not the operation: without SETTLEMENT_TEST_TABLE_ORDER, GetCardInfo has id 3 but operation
       8, so calling id 3 journals 8. */
    DISPID id;
    const WCHAR *name;
    int operation;
    /* How many string arguments Invoke insists on. It must not exceed 2, the size of Invoke's
       texts array, which is filled without another bounds check. */
    int texts;
} Method;

/* The same methods as the IDL, in its order. */
static const Method methods[] = {
#ifdef SETTLEMENT_TEST_TABLE_ORDER
    {1, L"OpenDevice", 1, 0},
    {2, L"CloseDevice", 2, 0},
    {3, L"GetPersonInfo", 3, 0},
    {4, L"Divide", 4, DIVIDE_TEXTS},
    {5, L"Trade", 5, 0},
    {6, L"RePrintInvoice", 6, 2},
    {7, L"RefundmentDivide", 7, 1},
    {8, L"GetCardInfo", 8, 0},
    {9, L"MedicareQuery", 9, 1},
    {10, L"GetVersion", GET_VERSION, 0},
    {11, L"SetPort", SET_PORT, 1},
#ifndef SETTLEMENT_TEST_NO_COMMIT
    {12, L"CommitTradeState", 12, 1},
#endif
#else
    {1, L"OpenDevice", 1, 0},
    {2, L"CloseDevice", 2, 0},
    {3, L"GetCardInfo", 8, 0},
    {4, L"GetPersonInfo", 3, 0},
    {5, L"Divide", 4, DIVIDE_TEXTS},
    {6, L"Trade", 5, 0},
    {7, L"RefundmentDivide", 7, 1},
    {8, L"RePrintInvoice", 6, 2},
    {9, L"MedicareQuery", 9, 1},
    {10, L"GetVersion", GET_VERSION, 0},
#ifndef SETTLEMENT_TEST_NO_COMMIT
    {11, L"CommitTradeState", 12, 1},
#endif
    {12, L"SetPort", SET_PORT, 1},
#endif
};
#endif

/* One COM object. The interface has to stay the first member, because from_face casts the
   interface pointer straight to the component. The memory comes zeroed from the heap, so type_info
   is NULL until load_type_info sets it. */
typedef struct {
    _SettlementComponent face;
    LONG references;
    /* One reference owned by the component, or NULL in the shape without type information, which
       is why Release tests it. */
    ITypeInfo *type_info;
    Script script;
} Component;

static Component *from_face(_SettlementComponent *face)
{
    return (Component *)face;
}

static HRESULT WINAPI component_QueryInterface(_SettlementComponent *face, REFIID iid, void **out)
{
    if (!out)
        return E_POINTER;
    /* The three interfaces share one pointer, since the settlement interface derives from
       IDispatch and that from IUnknown. Handing the pointer out takes a reference, which the
       caller has to release. */
    if (IsEqualIID(iid, &IID_IUnknown) || IsEqualIID(iid, &IID_IDispatch) || IsEqualIID(iid, &SETTLEMENT_TEST_IID)) {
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
    /* The decremented value is kept in a local because the component may be freed before the
       return. At 0 the script and the type information go first, as both are reached through the
       memory freed after them. */
    LONG left = InterlockedDecrement(&self->references);
    if (left == 0) {
        script_free(&self->script);
        if (self->type_info)
            ITypeInfo_Release(self->type_info);
        HeapFree(GetProcessHeap(), 0, self);
        InterlockedDecrement(&objects);
    }
    return (ULONG)left;
}

#ifdef SETTLEMENT_TEST_NO_TYPE_INFO

/* A plain IDispatch: nothing to read but the names it answers to. */
static HRESULT WINAPI component_GetTypeInfoCount(_SettlementComponent *face, UINT *count)
{
    (void)face;
    *count = 0;
    return S_OK;
}

static HRESULT WINAPI component_GetTypeInfo(_SettlementComponent *face, UINT index, LCID locale, ITypeInfo **info)
{
    (void)face;
    (void)index;
    (void)locale;
    *info = NULL;
    return DISP_E_BADINDEX;
}

static HRESULT WINAPI component_GetIDsOfNames(_SettlementComponent *face, REFIID iid, LPOLESTR *names, UINT count,
                                              LCID locale, DISPID *ids)
{
    size_t i;
    UINT n;
    HRESULT hr = S_OK;
    (void)face;
    (void)iid;
    (void)locale;
    /* Each name is looked up on its own, ignoring case, as Automation names are. One unknown name
       makes the whole call fail with DISP_E_UNKNOWNNAME, but the loop goes on, so the ids of the
       known names are still filled in. */
    for (n = 0; n < count; ++n) {
        ids[n] = DISPID_UNKNOWN;
        for (i = 0; i < sizeof methods / sizeof methods[0]; ++i) {
            if (lstrcmpiW(names[n], methods[i].name) == 0)
                ids[n] = methods[i].id;
        }
        if (ids[n] == DISPID_UNKNOWN)
            hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

#else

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
    /* The count is 1, so 0 is the one index there is. */
    if (index != 0)
        return DISP_E_BADINDEX;
    /* The caller gets a reference of its own; the component's must last until its final Release. */
    ITypeInfo_AddRef(self->type_info);
    *info = self->type_info;
    return S_OK;
}

static HRESULT WINAPI component_GetIDsOfNames(_SettlementComponent *face, REFIID iid, LPOLESTR *names, UINT count,
                                              LCID locale, DISPID *ids)
{
    (void)iid;
    (void)locale;
    /* The ids come from the type library here, not from a table in this file, so the names and
       their order are the IDL's. */
    return DispGetIDsOfNames(from_face(face)->type_info, names, count, ids);
}

#endif

#ifdef SETTLEMENT_TEST_DUAL

static HRESULT WINAPI component_Invoke(_SettlementComponent *face, DISPID id, REFIID iid, LCID locale, WORD flags,
                                       DISPPARAMS *parameters, VARIANT *result, EXCEPINFO *exception, UINT *bad)
{
    (void)iid;
    (void)locale;
    /* DispInvoke finds the method in the type information and calls it through the interface's
       table. The order of component_table must therefore be that of the type library: with two
       entries swapped, a call by the right name would run the wrong method. */
    return DispInvoke(face, from_face(face)->type_info, id, flags, parameters, result, exception, bad);
}

/* F0, F1 and F2 make the table methods with no, one and two texts. They differ in nothing but the
   argument array passed to script_answer_text, so the number given to the macro is what lands in
   the journal, wherever the method stands in the table. */
#define F0(name, number)                                                                                              \
    static HRESULT WINAPI component_##name(_SettlementComponent *face, BSTR *result)                                  \
    {                                                                                                                  \
        return script_answer_text(&from_face(face)->script, number, NULL, 0, result);                                 \
    }
#define F1(name, number)                                                                                              \
    static HRESULT WINAPI component_##name(_SettlementComponent *face, BSTR first, BSTR *result)                      \
    {                                                                                                                  \
        return script_answer_text(&from_face(face)->script, number, &first, 1, result);                               \
    }
#define F2(name, number)                                                                                              \
    static HRESULT WINAPI component_##name(_SettlementComponent *face, BSTR first, BSTR second, BSTR *result)         \
    {                                                                                                                  \
        BSTR texts[2] = {first, second};                                                                               \
        return script_answer_text(&from_face(face)->script, number, texts, 2, result);                                \
    }

/* The order of these lines has no effect on callers; the order in component_table does. */
F0(OpenDevice, 1)
F0(CloseDevice, 2)
F0(GetPersonInfo, 3)
#ifdef SETTLEMENT_TEST_DIVIDE_TWO
F2(Divide, 4)
#else
F1(Divide, 4)
#endif
F0(Trade, 5)
F2(RePrintInvoice, 6)
F1(RefundmentDivide, 7)
F0(GetCardInfo, 8)
F1(MedicareQuery, 9)
F0(GetVersion, GET_VERSION)
F1(SetPort, SET_PORT)
#ifndef SETTLEMENT_TEST_NO_COMMIT
F1(CommitTradeState, 12)
#endif

static _SettlementComponentVtbl component_table = {
    component_QueryInterface, component_AddRef, component_Release, component_GetTypeInfoCount, component_GetTypeInfo,
    component_GetIDsOfNames, component_Invoke,
#ifdef SETTLEMENT_TEST_TABLE_ORDER
    component_OpenDevice, component_CloseDevice, component_GetPersonInfo, component_Divide, component_Trade,
    component_RePrintInvoice, component_RefundmentDivide, component_GetCardInfo, component_MedicareQuery,
    component_GetVersion, component_SetPort,
#ifndef SETTLEMENT_TEST_NO_COMMIT
    component_CommitTradeState,
#endif
#else
    component_OpenDevice, component_CloseDevice, component_GetCardInfo, component_GetPersonInfo, component_Divide,
    component_Trade, component_RefundmentDivide, component_RePrintInvoice, component_MedicareQuery,
    component_GetVersion,
#ifndef SETTLEMENT_TEST_NO_COMMIT
    component_CommitTradeState,
#endif
    component_SetPort,
#endif
};

#else

/* By dispatch id, with the arguments' count and types checked as a
 * component's own Invoke checks them. */
static HRESULT WINAPI component_Invoke(_SettlementComponent *face, DISPID id, REFIID iid, LCID locale, WORD flags,
                                       DISPPARAMS *parameters, VARIANT *result, EXCEPINFO *exception, UINT *bad)
{
    Component *self = from_face(face);
    BSTR texts[2];
    VARIANT answer;
    size_t i;
    UINT n;
    HRESULT hr;
    (void)iid;
    (void)locale;
    (void)exception;
    for (i = 0; i < sizeof methods / sizeof methods[0]; ++i) {
        if (methods[i].id != id)
            continue;
        /* A bit test, not an equality: late-bound callers often ask for method and property get
           together, and that combination passes. */
        if (!(flags & DISPATCH_METHOD))
            return DISP_E_MEMBERNOTFOUND;
        if (parameters->cNamedArgs != 0)
            return DISP_E_NONAMEDARGS;
        /* Checked before the loop below, so that at most two arguments reach texts. */
        if (parameters->cArgs != (UINT)methods[i].texts)
            return DISP_E_BADPARAMCOUNT;
        /* Arguments arrive reversed. With two of them, n = 0 reads rgvarg[1], the first text, and
           n = 1 reads rgvarg[0]. The index reported through bad is the one in rgvarg, so a wrong
           first text gives 1. */
        for (n = 0; n < parameters->cArgs; ++n) {
            /* The last argument first. */
            VARIANT *argument = &parameters->rgvarg[parameters->cArgs - 1 - n];
            if (V_VT(argument) == VT_BSTR) {
                texts[n] = V_BSTR(argument);
            } else if (V_VT(argument) == (VT_BSTR | VT_BYREF)) {
                /* By reference, as script languages pass variables. The string is borrowed in both
                   cases and still belongs to the caller. */
                texts[n] = *V_BSTRREF(argument);
            } else {
                if (bad)
                    *bad = parameters->cArgs - 1 - n;
                return DISP_E_TYPEMISMATCH;
            }
        }
        hr = script_answer(&self->script, methods[i].operation, texts, (int)parameters->cArgs, &answer,
                           (IDispatch *)face);
        if (FAILED(hr))
            return hr;
        /* The answer is moved, not copied: its string or object now belongs to the caller. Without
           a result to take it, it has to be cleared here, or it would leak. */
        if (result)
            *result = answer;
        else
            VariantClear(&answer);
        return S_OK;
    }
    return DISP_E_MEMBERNOTFOUND;
}

static _SettlementComponentVtbl component_table = {component_QueryInterface, component_AddRef, component_Release,
                                                   component_GetTypeInfoCount, component_GetTypeInfo,
                                                   component_GetIDsOfNames, component_Invoke};

#endif

/* The caller gets one reference to release. Success with NULL is possible too, in the shape
   without type information. */
static HRESULT load_type_info(ITypeInfo **info)
{
#ifdef SETTLEMENT_TEST_NO_TYPE_INFO
    *info = NULL;
    return S_OK;
#else
    WCHAR path[MAX_PATH];
    ITypeLib *library;
    HRESULT hr;
    GetModuleFileNameW(module_instance, path, MAX_PATH);
    /* The library is read from this DLL's own resources, and REGKIND_NONE leaves the registry
       untouched, so nothing has to be registered for it. */
    hr = LoadTypeLibEx(path, REGKIND_NONE, &library);
    if (FAILED(hr))
        return hr;
    hr = ITypeLib_GetTypeInfoOfGuid(library, &SETTLEMENT_TEST_IID, info);
    /* The type information holds its library, so the reference taken by loading can go, whether
       the lookup succeeded or not. */
    ITypeLib_Release(library);
    return hr;
#endif
}

/* ---- the class factory */

static HRESULT WINAPI factory_QueryInterface(IClassFactory *factory, REFIID iid, void **out)
{
    if (IsEqualIID(iid, &IID_IUnknown) || IsEqualIID(iid, &IID_IClassFactory)) {
        *out = factory;
        /* No reference is taken: the factory is a static object, and AddRef and Release return
           fixed numbers instead of counting. */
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
    Component *self;
    HRESULT hr;
    (void)factory;
    *out = NULL;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    /* Asked before anything is allocated, so a scripted failure has nothing to undo. */
    hr = script_creation_fails();
    if (FAILED(hr))
        return hr;
    self = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof *self);
    if (!self)
        return E_OUTOFMEMORY;
    self->face.lpVtbl = &component_table;
    self->references = 1;
    hr = load_type_info(&self->type_info);
    if (FAILED(hr)) {
        /* Freed directly and not by Release, since neither the script is loaded nor the object
           counted at this point; Release would undo both. */
        HeapFree(GetProcessHeap(), 0, self);
        return hr;
    }
    script_load(&self->script);
    InterlockedIncrement(&objects);
    /* The creation's own reference is given up right after the query. On success the caller's is
       left (1, 2, 1); when the interface is not supported, the count falls to 0 and Release frees
       the component, so both outcomes share this path. */
    hr = component_QueryInterface(&self->face, iid, out);
    component_Release(&self->face);
    return hr;
}

static HRESULT WINAPI factory_LockServer(IClassFactory *factory, BOOL lock)
{
    (void)factory;
    (void)lock;
    return S_OK;
}

static IClassFactoryVtbl factory_table = {factory_QueryInterface, factory_AddRef, factory_Release,
                                          factory_CreateInstance, factory_LockServer};
static IClassFactory factory = {&factory_table};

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
    return objects == 0 ? S_OK : S_FALSE;
}

static const WCHAR class_text[] = L"{6ED3D8A4-FD47-4ED8-A93F-96EB87B5D830}";

HRESULT WINAPI DllRegisterServer(void)
{
    return script_register(module_instance, class_text, L"SettlementTest.VendorOrder");
}

HRESULT WINAPI DllUnregisterServer(void)
{
    script_unregister(class_text);
    return S_OK;
}
