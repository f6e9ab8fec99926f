/* Which of the component's methods answers each operation of the settlement
 * interface, decided once when the instance has been made and before the
 * first call, the way the component's own shape says:
 *   - a dual interface by its table of functions: operation n is its n-th
 *     function after IDispatch's (the order is the dual interface's
 *     contract);
 *   - a dispinterface, or an IDispatch without type information, by name
 *     through GetIDsOfNames, as a late-bound Visual Basic client calls it.
 * Whatever binds, a method that the type information declares with another
 * number of texts than the operation takes is never called: the binding
 * fails, listing what does not match and the class's own methods. */
#ifndef SETTLEMENT_BRIDGE_BINDING_H
#define SETTLEMENT_BRIDGE_BINDING_H

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <oleauto.h>

#include "settlement/componentmodule.h"

#define BINDING_OPERATIONS 12

/* How the operations were bound. */
typedef enum BindingWay {
    BindingByTable = 1,      /* the dual interface's functions, in order */
    BindingByName = 2,       /* a dispinterface, names and counts from its type information */
    BindingByNameUntyped = 3 /* an IDispatch without type information: names only */
} BindingWay;

/* What does not match, for one operation. */
typedef enum BindingProblem {
    BindingMissing = 1,   /* no method of that name, or none at that place */
    BindingCount = 2,     /* declared with another number of texts */
    BindingNotMethod = 3, /* a property at that place or of that name */
    BindingMisplaced = 4  /* at that place, the method named as another operation */
} BindingProblem;

typedef struct Binding {
    BindingWay way;
    DISPID dispids[BINDING_OPERATIONS]; /* DISPID_UNKNOWN where nothing is bound */
    int bound;                          /* how many operations have a method */
    int problems;                       /* how many lines problems holds */
    /* Lines of tab-separated fields, each ended by a line feed:
     *   problems: OPERATION PROBLEM METHOD-NAME DECLARED-TEXTS OPTIONAL-TEXTS
     *     (METHOD-NAME empty and the counts -1 where they do not apply;
     *     OPTIONAL-TEXTS -1 for a variable number)
     *   methods:  NAME TEXTS OPTIONAL-TEXTS KIND (method, get, put, putref)
     *     the class's own, in the order of its type information (the dual
     *     interface's functions in table order), empty without type
     *     information. */
    WCHAR *problem_lines;
    WCHAR *method_lines;
    /* The interface's name in the type information, or empty. */
    WCHAR interface_name[128];
} Binding;

/* Binds instance, seen through interface_id. Returns 1 when every operation
 * that the console calls has a method that matches; 0 when not, with the
 * problems listed. Either way binding_free() frees what it holds. */
int bind_operations(IDispatch *instance, REFIID interface_id, Binding *binding);
void binding_free(Binding *binding);

/* The operation's name in the interface, or NULL outside it. */
const WCHAR *binding_operation_name(UINT32 operation);

#endif
