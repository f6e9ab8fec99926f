/* A settlement component for the bridge's tests in the shape of a Visual
 * Basic 6 ActiveX DLL: a COM in-process server with the console's class and
 * dual interface, its dispatch ids numbered from 0x60030000, dispatched
 * through its own type library (resource TYPELIB 1), registered by
 * DllRegisterServer. It answers from a script (script.h).
 *
 * Built also as missingruntime (it imports a runtime that no prefix has) and
 * as nestedimport (it imports vendorcore.dll, which lies beside it and imports
 * vendorreader.dll, which does not). */
#define COBJMACROS
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>
#include <olectl.h>
#include <stdio.h>

#include "script.h"
#include "settlementtest_idl.h"

/* Kept from DllMain, because the type library and the registered path are both found through the
   DLL's own file name. */
static HINSTANCE module_instance;
/* Counts live instances; DllCanUnloadNow needs both this and locks to be zero. */
static LONG objects;
static LONG locks;

#ifdef SETTLEMENT_TEST_MISSING_RUNTIME
/* Built against a runtime that the prefix lacks, the DLL does not load. */
__declspec(dllimport) void rtcMsgBox(void);
/* Being volatile, it forces the store in DllMain to be kept, and with it the reference that puts
   the import into the DLL. */
void *volatile settlement_needs_runtime;
#endif
#ifdef SETTLEMENT_TEST_NESTED_IMPORT
/* The vendor's own library beside it, which needs one that is not there. */
__declspec(dllimport) int vendor_core_version(void);
void *volatile settlement_needs_core;
#endif

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
#ifdef SETTLEMENT_TEST_MISSING_RUNTIME
        settlement_needs_runtime = (void *)rtcMsgBox;
#endif
#ifdef SETTLEMENT_TEST_NESTED_IMPORT
        settlement_needs_core = (void *)vendor_core_version;
#endif
        module_instance = instance;
        /* DllMain acts only on process attach, so the calls for threads starting and ending are
           not needed. */
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

/* ---- the instance */

typedef struct {
    /* Must stay the first member: from_face casts the interface pointer straight to a Component. */
    _SettlementComponent face;
    LONG references;
    /* One reference, held from creation until the last Release. */
    ITypeInfo *type_info;
    /* Each instance reads the script for itself and starts again at its first line. */
    Script script;
} Component;

static Component *from_face(_SettlementComponent *face)
{
    return (Component *)face;
}

/* The single way from the interface's methods into the script; operation is the number that the
   script line must carry and the journal records. */
static HRESULT answer(_SettlementComponent *face, int operation, BSTR *arguments, int count, BSTR *result)
{
    return script_answer_text(&from_face(face)->script, operation, arguments, count, result);
}

/* One pointer serves all three interfaces because a dual interface's table begins with the
   IUnknown and IDispatch methods. A successful query adds a reference that the caller must
   release. */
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

/* The last release frees the script's lines, the type information and then the memory. The object
   count drops only after that, and left is a local copy, so it can still be returned. */
static ULONG WINAPI component_Release(_SettlementComponent *face)
{
    Component *self = from_face(face);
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

static HRESULT WINAPI component_GetTypeInfoCount(_SettlementComponent *face, UINT *count)
{
    (void)face;
    *count = 1;
    return S_OK;
}

/* Index 0 is the one description there is, matching the count of 1 above. The caller receives its
   own reference. */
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
    /* DispInvoke uses the type information to call through the method table, so a late-bound call
       reaches the same component_ functions, script lines and journal entries as a direct one. */
    return DispInvoke(face, from_face(face)->type_info, id, flags, parameters, result, exception, bad);
}

/* The generated method passes no arguments, so its journal line holds just the number. */
#define NO_ARGUMENT(name, number)                                                                                     \
    static HRESULT WINAPI component_##name(_SettlementComponent *face, BSTR *result)                                  \
    {                                                                                                                  \
        return answer(face, number, NULL, 0, result);                                                                  \
    }
/* The address of the parameter first serves as an array of one BSTR. */
#define ONE_ARGUMENT(name, number)                                                                                    \
    static HRESULT WINAPI component_##name(_SettlementComponent *face, BSTR first, BSTR *result)                      \
    {                                                                                                                  \
        return answer(face, number, &first, 1, result);                                                                \
    }

/* The numbers follow the order of the methods in component_table. 6 is absent here because
   RePrintInvoice takes two arguments and is written out below. */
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
    /* This order is the order of the fields in the journal: tradeNo, then feeNo. */
    BSTR arguments[2] = {tradeNo, feeNo};
    return answer(face, 6, arguments, 2, result);
}

/* The order must match the interface declaration, since callers reach methods by position.
   Swapping OpenDevice and CloseDevice would still compile, as their signatures agree, but a call
   to the first would then run operation 2. */
static _SettlementComponentVtbl component_table = {
    component_QueryInterface, component_AddRef, component_Release,
    component_GetTypeInfoCount, component_GetTypeInfo, component_GetIDsOfNames, component_Invoke,
    component_OpenDevice, component_CloseDevice, component_GetPersonInfo, component_Divide, component_Trade,
    component_RePrintInvoice, component_RefundmentDivide, component_GetCardInfo, component_MedicareQuery,
    component_Reserved10, component_Reserved11, component_CommitTradeState};

/* Loads the library from this DLL's own file, and REGKIND_NONE keeps that from registering it.
   info holds its own reference, so the library can be released at once. */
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
    /* No reference is counted, because the factory is a static object that is never freed. */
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
    /* A fixed nonzero count, as is the 1 from factory_Release, since nothing depends on the
       number. */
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
    /* Aggregation is refused because the instance has no separate IUnknown to give an outer
       object. */
    if (outer)
        return CLASS_E_NOAGGREGATION;
    hr = script_creation_fails();
    if (FAILED(hr))
        return hr;
    self = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof *self);
    if (!self)
        return E_OUTOFMEMORY;
    self->face.lpVtbl = &component_table;
    /* This reference belongs to factory_CreateInstance itself and is given up at its end. */
    self->references = 1;
    hr = load_type_info(&self->type_info);
    if (FAILED(hr)) {
        /* Freed directly rather than through component_Release, which would lower an object count
           that has not been raised yet. */
        HeapFree(GetProcessHeap(), 0, self);
        return hr;
    }
    script_load(&self->script);
    InterlockedIncrement(&objects);
    hr = component_QueryInterface(&self->face, iid, out);
    /* If the query succeeded, its reference remains and the count goes from 2 to 1. If it failed,
       the count goes from 1 to 0 and the instance is destroyed here. */
    component_Release(&self->face);
    return hr;
}

/* Lock calls must be paired, as a lock left over keeps DllCanUnloadNow at S_FALSE even with no
   instances alive. */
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
    /* The static factory is not counted, so a client that holds just the factory needs LockServer
       to keep the DLL loaded. */
    return objects == 0 && locks == 0 ? S_OK : S_FALSE;
}

/* Must name the same class as CLSID_SettlementComponent: registration writes this text, while
   DllGetClassObject compares with the constant. If they differed, COM would find the DLL and then
   be told that the class is not available. */
static const WCHAR class_text[] = L"{6ED3D8A4-FD47-4ED8-A93F-96EB87B5D830}";

HRESULT WINAPI DllRegisterServer(void)
{
    return script_register(module_instance, class_text, L"SettlementTest.SettlementComponent");
}

HRESULT WINAPI DllUnregisterServer(void)
{
    /* Any failure to delete is not reported, so removing a class that was never registered also
       returns S_OK. */
    script_unregister(class_text);
    return S_OK;
}
