/*
 * Works out which DISPID of the component answers which console operation, and writes down what
 * does not fit. bind_operations chooses the type information, gathers function descriptions from
 * the table interface or the dispinterface, and binds by place or by name; with no type
 * information the component's answer to a name decides. The Functions list owns the names in it
 * and lives only during the binding, while the problem and method texts pass to the Binding until
 * binding_free. Operations count from 1 and arrays from 0. COBJMACROS must come before the
 * includes, since it makes the headers define the C call macros.
 */
#define COBJMACROS
#include "binding.h"

#include <ole2.h>

#include <stdlib.h>
#include <string.h>

typedef struct {
    const WCHAR *name;
    int texts;
} Operation;

/* The macro drops the number, so an entry's place comes from the list's order alone.
   SETTLEMENT_OPERATIONS must run 1, 2, 3 and so on without a gap, because lookups take entry
   operation - 1. */
static const Operation operations[BINDING_OPERATIONS] = {
#define BINDING_OPERATION_(tail, number, name, arguments) {L## #name, arguments},
    SETTLEMENT_OPERATIONS(BINDING_OPERATION_)
#undef BINDING_OPERATION_
};

const WCHAR *binding_operation_name(UINT32 operation)
{
    /* The range is checked first because 0 would wrap to an index far outside the table; numbers
       out of range give NULL. */
    return operation >= 1 && operation <= BINDING_OPERATIONS ? operations[operation - 1].name : NULL;
}

/* The two operations that the console never calls: bound where they match,
 * never required. */
static int required(int operation)
{
    return operation != SETTLEMENT_RESERVED_10 && operation != SETTLEMENT_RESERVED_11;
}

/* ---- growing texts */

typedef struct {
    /* Allocated on the process heap; length leaves out the terminating null, room counts it, both
       in WCHARs. */
    WCHAR *data;
    size_t length, room;
} Text;

static void append(Text *text, const WCHAR *part)
{
    size_t length = (size_t)lstrlenW(part);
    /* The extra 1 is for the terminator. Adding the part's length to the doubled room makes one
       growth enough for a part of any size: a first part of 10 characters gets room for 266. */
    if (text->length + length + 1 > text->room) {
        size_t room = (text->room ? text->room * 2 : 256) + length;
        WCHAR *grown = text->data ? HeapReAlloc(GetProcessHeap(), 0, text->data, room * sizeof(WCHAR))
                                  : HeapAlloc(GetProcessHeap(), 0, room * sizeof(WCHAR));
        if (!grown)
            return;
        text->data = grown;
        text->room = room;
    }
    /* Copies the terminator as well, so the data is a complete string after each append; the next
       part overwrites it. */
    memcpy(text->data + text->length, part, (length + 1) * sizeof(WCHAR));
    text->length += length;
}

static void append_number(Text *text, int number)
{
    /* Enough for the longest int, "-2147483648", with its terminator. */
    WCHAR digits[16];
    wsprintfW(digits, L"%d", number);
    append(text, digits);
}

/* Hands the buffer to the caller, who frees it with HeapFree. A text that nothing was appended to
   becomes an allocated empty string rather than NULL, so a reader can tell it has no lines. */
static WCHAR *finished(Text *text)
{
    if (!text->data)
        append(text, L"");
    return text->data;
}

/* ---- what the type information says of a function */

typedef struct {
    DISPID id;
    INVOKEKIND kind;
    int texts;    /* declared, without the return value and a locale */
    int optional; /* how many of them may be left out; -1: any number more */
    /* The offset in the interface's table; used only for sorting. */
    SHORT vtable;
    /* Owned by whoever holds the Function; may be NULL. */
    BSTR name;
} Function;

static Function describe(ITypeInfo *info, const FUNCDESC *function)
{
    Function described;
    SHORT i;
    int optional = 0;
    described.id = function->memid;
    described.kind = function->invkind;
    described.vtable = function->oVft;
    described.texts = 0;
    described.name = NULL;
    for (i = 0; i < function->cParams; ++i) {
        USHORT flags = function->lprgelemdescParam[i].paramdesc.wParamFlags;
        /* The return value and the locale are not arguments that the console passes, so they do
           not count as texts. */
        if (flags & (PARAMFLAG_FRETVAL | PARAMFLAG_FLCID))
            continue;
        ++described.texts;
        if (flags & PARAMFLAG_FOPT)
            ++optional;
    }
    /* Optional arguments can be declared by a flag on the parameter or by cParamsOpt; the larger
       count holds. -1 means a variable argument list and overrides the flags. */
    if (function->cParamsOpt == -1)
        optional = -1;
    else if (function->cParamsOpt > optional)
        optional = function->cParamsOpt;
    described.optional = optional;
    if (FAILED(ITypeInfo_GetDocumentation(info, function->memid, &described.name, NULL, NULL, NULL)))
        described.name = NULL;
    return described;
}

/* Whether a call with that many texts is one the declaration takes. */
static int takes(const Function *function, int texts)
{
    /* The last declared parameter is the array that collects the variable arguments, so it may
       receive none: with 3 declared, 2 texts or more are accepted. */
    if (function->optional < 0)
        return texts >= function->texts - 1;
    /* With 3 declared and 1 optional, 2 or 3 texts are accepted. */
    return texts >= function->texts - function->optional && texts <= function->texts;
}

static const WCHAR *kind_name(INVOKEKIND kind)
{
    switch (kind) {
    case INVOKE_PROPERTYGET:
        return L"get";
    case INVOKE_PROPERTYPUT:
        return L"put";
    case INVOKE_PROPERTYPUTREF:
        return L"putref";
    default:
        return L"method";
    }
}

typedef struct {
    Function *items;
    int count, room;
} Functions;

/* Takes over the function's name in either case: it goes into the list, or is freed here when the
   list cannot grow. */
static void add_function(Functions *list, Function function)
{
    if (list->count == list->room) {
        int room = list->room ? list->room * 2 : 32;
        Function *grown = list->items ? HeapReAlloc(GetProcessHeap(), 0, list->items, sizeof(Function) * (size_t)room)
                                      : HeapAlloc(GetProcessHeap(), 0, sizeof(Function) * (size_t)room);
        if (!grown) {
            SysFreeString(function.name);
            return;
        }
        list->items = grown;
        list->room = room;
    }
    list->items[list->count++] = function;
}

static void free_functions(Functions *list)
{
    int i;
    for (i = 0; i < list->count; ++i)
        SysFreeString(list->items[i].name);
    HeapFree(GetProcessHeap(), 0, list->items);
    list->items = NULL;
    list->count = list->room = 0;
}

/* Compares only the sign, as qsort needs; functions at a lower offset come first. */
static int by_vtable(const void *a, const void *b)
{
    const Function *x = a, *y = b;
    return x->vtable < y->vtable ? -1 : x->vtable > y->vtable;
}

static int is_guid(ITypeInfo *info, REFGUID guid)
{
    TYPEATTR *attributes;
    int same;
    if (FAILED(ITypeInfo_GetTypeAttr(info, &attributes)))
        return 0;
    same = IsEqualGUID(&attributes->guid, guid);
    ITypeInfo_ReleaseTypeAttr(info, attributes);
    return same;
}

/* The functions of an interface after IDispatch's, in table order: those of
 * the interfaces it derives from first. */
static void table_functions(ITypeInfo *info, Functions *list, int depth)
{
    TYPEATTR *attributes;
    UINT i;
    /* IDispatch and IUnknown add nothing, so that the first function after them is at index 0 and
       matches operation 1. The depth limit ends the recursion on a chain of bases that never
       reaches them. */
    if (depth > 8 || is_guid(info, &IID_IDispatch) || is_guid(info, &IID_IUnknown))
        return;
    if (FAILED(ITypeInfo_GetTypeAttr(info, &attributes)))
        return;
    if (attributes->cImplTypes > 0) {
        HREFTYPE reference;
        ITypeInfo *base;
        if (SUCCEEDED(ITypeInfo_GetRefTypeOfImplType(info, 0, &reference))
            && SUCCEEDED(ITypeInfo_GetRefTypeInfo(info, reference, &base))) {
            /* The base's functions go in before this interface's own, as they do in the table. */
            table_functions(base, list, depth + 1);
            ITypeInfo_Release(base);
        }
    }
    {
        /* Only this level's functions are sorted, since type information need not list them in
           table order. With 3 inherited functions first is 3, and those three keep their places. */
        int first = list->count;
        for (i = 0; i < attributes->cFuncs; ++i) {
            FUNCDESC *function;
            if (FAILED(ITypeInfo_GetFuncDesc(info, i, &function)))
                continue;
            add_function(list, describe(info, function));
            ITypeInfo_ReleaseFuncDesc(info, function);
        }
        qsort(list->items + first, (size_t)(list->count - first), sizeof(Function), by_vtable);
    }
    ITypeInfo_ReleaseTypeAttr(info, attributes);
}

static int is_dispatch_own(const WCHAR *name)
{
    static const WCHAR *const inherited[] = {L"QueryInterface", L"AddRef", L"Release", L"GetTypeInfoCount",
                                             L"GetTypeInfo", L"GetIDsOfNames", L"Invoke"};
    size_t i;
    /* A NULL name ends the loop at once and counts as not inherited. */
    for (i = 0; name && i < sizeof inherited / sizeof inherited[0]; ++i)
        if (lstrcmpW(name, inherited[i]) == 0)
            return 1;
    return 0;
}

/* A dispinterface's methods and properties as a client sees them: without
 * IUnknown's and IDispatch's, which its type information may list too. */
static void dispatch_functions(ITypeInfo *info, Functions *list)
{
    TYPEATTR *attributes;
    UINT i;
    if (FAILED(ITypeInfo_GetTypeAttr(info, &attributes)))
        return;
    for (i = 0; i < attributes->cFuncs; ++i) {
        FUNCDESC *function;
        Function described;
        int hidden;
        if (FAILED(ITypeInfo_GetFuncDesc(info, i, &function)))
            continue;
        hidden = (function->wFuncFlags & FUNCFLAG_FRESTRICTED) != 0;
        /* Everything needed is read before the description is released; the name is a string of
           its own and outlives it. */
        described = describe(info, function);
        ITypeInfo_ReleaseFuncDesc(info, function);
        /* A function left out never reaches the list, so its name has to be freed here. */
        if (hidden || is_dispatch_own(described.name)) {
            SysFreeString(described.name);
            continue;
        }
        add_function(list, described);
    }
    ITypeInfo_ReleaseTypeAttr(info, attributes);
}

/* ---- the binding */

static void note_problem(Binding *binding, Text *lines, int operation, BindingProblem problem,
                         const Function *function)
{
    /* One line per problem, tab-separated: operation, problem number, function name, declared
       texts, optional texts. Without a function the name is empty and both counts are -1, which
       keeps the number of fields the same. */
    append_number(lines, operation);
    append(lines, L"\t");
    append_number(lines, problem);
    append(lines, L"\t");
    append(lines, function && function->name ? function->name : L"");
    append(lines, L"\t");
    append_number(lines, function ? function->texts : -1);
    append(lines, L"\t");
    append_number(lines, function ? function->optional : -1);
    append(lines, L"\n");
    ++binding->problems;
}

static void list_methods(const Functions *functions, Text *lines)
{
    int i;
    for (i = 0; i < functions->count; ++i) {
        const Function *function = &functions->items[i];
        append(lines, function->name ? function->name : L"?");
        append(lines, L"\t");
        append_number(lines, function->texts);
        append(lines, L"\t");
        append_number(lines, function->optional);
        append(lines, L"\t");
        append(lines, kind_name(function->kind));
        append(lines, L"\n");
    }
}

static int other_operation_named(const WCHAR *name, int operation)
{
    int other;
    if (!name)
        return 0;
    /* Names are compared without regard to case, as COM does. The reserved operations are passed
       over, so bearing one of their names is no sign of a wrong order. Returns the other
       operation's number, or 0. */
    for (other = 1; other <= BINDING_OPERATIONS; ++other)
        if (other != operation && required(other) && lstrcmpiW(name, operations[other - 1].name) == 0)
            return other;
    return 0;
}

/* Whether the operation's name is that of a function at another place. */
static int named_elsewhere(const Functions *functions, int operation)
{
    int i;
    for (i = 0; i < functions->count; ++i)
        if (i != operation - 1 && functions->items[i].name
            && lstrcmpiW(functions->items[i].name, operations[operation - 1].name) == 0)
            return 1;
    return 0;
}

/* The order is the contract, whatever the names; but a method at the
 * operation's place that bears another operation's name, or the operation's
 * name at another place, says that this order is not the interface's. */
static void bind_by_table(Binding *binding, const Functions *functions, Text *problems)
{
    int operation;
    for (operation = 1; operation <= BINDING_OPERATIONS; ++operation) {
        const Function *function = operation <= functions->count ? &functions->items[operation - 1] : NULL;
        BindingProblem problem = 0;
        /* The tests run from the coarsest to the finest: without a function there is nothing to
           examine, and a wrong argument count says little about a method that is not the one
           meant. Zero stands for no problem. */
        if (!function)
            problem = BindingMissing;
        else if (function->kind != INVOKE_FUNC)
            problem = BindingNotMethod;
        else if (other_operation_named(function->name, operation)
                 || (required(operation) && named_elsewhere(functions, operation)))
            problem = BindingMisplaced;
        else if (!takes(function, operations[operation - 1].texts))
            problem = BindingCount;
        if (problem == 0) {
            binding->dispids[operation - 1] = function->id;
            /* A reserved operation that fits is bound and counted too; one that does not fit keeps
               DISPID_UNKNOWN and is not reported. */
            ++binding->bound;
        } else if (required(operation)) {
            note_problem(binding, problems, operation, problem, function);
        }
    }
}

static void bind_by_name(Binding *binding, IDispatch *instance, const Functions *functions, Text *problems)
{
    int operation;
    for (operation = 1; operation <= BINDING_OPERATIONS; ++operation) {
        LPOLESTR name = (LPOLESTR)operations[operation - 1].name;
        DISPID id = DISPID_UNKNOWN;
        const Function *method = NULL;
        const Function *property = NULL;
        int i;
        if (!required(operation))
            continue;
        /* The component itself is asked for the name, and the type information only checks the
           answer afterwards. */
        if (FAILED(IDispatch_GetIDsOfNames(instance, &IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id))
            || id == DISPID_UNKNOWN) {
            note_problem(binding, problems, operation, BindingMissing, NULL);
            continue;
        }
        /* Several functions can share one DISPID, as a property's get and put do. A method among
           them wins over a property, whatever their order in the list. */
        for (i = 0; i < functions->count; ++i) {
            if (functions->items[i].id != id)
                continue;
            if (functions->items[i].kind == INVOKE_FUNC)
                method = &functions->items[i];
            else if (!property)
                property = &functions->items[i];
        }
        if (!method && property) {
            note_problem(binding, problems, operation, BindingNotMethod, property);
            continue;
        }
        /* Without a declaration, as a late-bound client, the component's own
         * Invoke has the say. */
        if (method && !takes(method, operations[operation - 1].texts)) {
            note_problem(binding, problems, operation, BindingCount, method);
            continue;
        }
        binding->dispids[operation - 1] = id;
        ++binding->bound;
    }
}

/* The type information of the interface asked for: what GetTypeInfo gives,
 * or, where that describes another interface of the class, the one of its
 * library with the interface's identifier. */
static ITypeInfo *interface_type_info(IDispatch *instance, REFIID interface_id)
{
    ITypeInfo *info = NULL;
    ITypeLib *library = NULL;
    ITypeInfo *asked = NULL;
    UINT count = 0;
    UINT index = 0;
    if (FAILED(IDispatch_GetTypeInfoCount(instance, &count)) || count == 0
        || FAILED(IDispatch_GetTypeInfo(instance, 0, LOCALE_USER_DEFAULT, &info)) || !info)
        return NULL;
    /* The reference is the caller's to release, on this path and on the others that return type
       information. */
    if (is_guid(info, interface_id))
        return info;
    if (SUCCEEDED(ITypeInfo_GetContainingTypeLib(info, &library, &index))) {
        if (FAILED(ITypeLib_GetTypeInfoOfGuid(library, interface_id, &asked)))
            asked = NULL;
        ITypeLib_Release(library);
    }
    /* Exactly one reference leaves here, so the first one is released when the library supplied a
       better match. Without a match the description at hand is still returned. */
    if (asked) {
        ITypeInfo_Release(info);
        return asked;
    }
    return info;
}

int bind_operations(IDispatch *instance, REFIID interface_id, Binding *binding)
{
    ITypeInfo *info;
    Functions functions = {NULL, 0, 0};
    Text problems = {NULL, 0, 0};
    Text methods = {NULL, 0, 0};
    int i;

    memset(binding, 0, sizeof *binding);
    /* An operation that stays unbound can be recognised by DISPID_UNKNOWN; the zeros from memset
       would not do, because 0 is a valid DISPID. */
    for (i = 0; i < BINDING_OPERATIONS; ++i)
        binding->dispids[i] = DISPID_UNKNOWN;
    binding->way = BindingByNameUntyped;

    info = interface_type_info(instance, interface_id);
    if (info) {
        TYPEATTR *attributes;
        BSTR name = NULL;
        if (SUCCEEDED(ITypeInfo_GetDocumentation(info, MEMBERID_NIL, &name, NULL, NULL, NULL)) && name) {
            /* Cuts a longer name to fit and ends it with a null; without a name the field stays
               empty from the memset. */
            lstrcpynW(binding->interface_name, name, (int)(sizeof binding->interface_name / sizeof(WCHAR)));
            SysFreeString(name);
        }
        if (SUCCEEDED(ITypeInfo_GetTypeAttr(info, &attributes))) {
            /* Copied out because the attributes may not be read after their release. */
            TYPEKIND kind = attributes->typekind;
            WORD flags = attributes->wTypeFlags;
            ITypeInfo_ReleaseTypeAttr(info, attributes);
            if (kind == TKIND_DISPATCH && (flags & TYPEFLAG_FDUAL)) {
                HREFTYPE reference;
                ITypeInfo *table = NULL;
                /* Index -1 asks a dual dispinterface for its table interface, whose functions
                   carry the order that binding by place relies on. */
                if (SUCCEEDED(ITypeInfo_GetRefTypeOfImplType(info, -1, &reference))
                    && SUCCEEDED(ITypeInfo_GetRefTypeInfo(info, reference, &table))) {
                    table_functions(table, &functions, 0);
                    ITypeInfo_Release(table);
                    binding->way = BindingByTable;
                }
            } else if (kind == TKIND_INTERFACE) {
                table_functions(info, &functions, 0);
                binding->way = BindingByTable;
            }
            /* Reached by a plain dispinterface, and by a dual one whose table interface could not
               be had. If even the attributes could not be read, the way stays
               BindingByNameUntyped. */
            if (binding->way != BindingByTable) {
                dispatch_functions(info, &functions);
                binding->way = BindingByName;
            }
        }
        ITypeInfo_Release(info);
    }

    if (binding->way == BindingByTable)
        bind_by_table(binding, &functions, &problems);
    else
        bind_by_name(binding, instance, &functions, &problems);
    /* Must come before free_functions, since the lines are made from names that the list owns. */
    list_methods(&functions, &methods);
    free_functions(&functions);
    binding->problem_lines = finished(&problems);
    binding->method_lines = finished(&methods);
    /* Reserved operations never add a problem, so success means that the required ones are all
       bound. */
    return binding->problems == 0;
}

/* Clears the pointers after freeing them, so a second call does no harm. */
void binding_free(Binding *binding)
{
    HeapFree(GetProcessHeap(), 0, binding->problem_lines);
    HeapFree(GetProcessHeap(), 0, binding->method_lines);
    binding->problem_lines = binding->method_lines = NULL;
}
