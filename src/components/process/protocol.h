/* The frames between the console and a process that serves one component
 * instance: the component host (a module, over a stream socket) and the
 * Windows helper under Wine (a COM DLL, over its standard input and output).
 * Plain C: included by the host and the console (C++) and by the helper (C,
 * built with mingw-w64), so that every number of the protocol is written here
 * once. The two differ in their transport only.
 *
 * A frame is a header of six 32-bit numbers in the machine's byte order
 * (SettlementFrameHeader: the version word, the kind, the number of the call
 * it belongs to, two numbers whose meaning the kind gives, the count of
 * texts), then the texts' lengths in UTF-16 code units, one 32-bit number
 * each, then the texts one after another. A receiver checks every number
 * against what it waits for before it allocates anything for the frame.
 *
 * The console numbers its calls; the answer to a call carries the call's
 * number, and the answer to the start carries 0. Numbers here are only ever
 * added; a change of the layout or of a number's meaning is a new version. */
#ifndef SETTLEMENT_PROCESS_PROTOCOL_H
#define SETTLEMENT_PROCESS_PROTOCOL_H

#include "settlement/componentmodule.h"

#include <stdint.h>

/* "SC" in the upper half, the protocol's version in the lower: a process of
 * another build speaks another version, and the console refuses it naming
 * both. */
#define SETTLEMENT_PROTOCOL_MAGIC 0x5343u
#define SETTLEMENT_PROTOCOL_VERSION 3u
#define SETTLEMENT_PROTOCOL_VERSION_WORD ((SETTLEMENT_PROTOCOL_MAGIC << 16) | SETTLEMENT_PROTOCOL_VERSION)

/* At most this many texts in a frame, each at most as long as the module
 * contract allows a text to be: enough for any result document, small enough
 * that a broken length cannot exhaust memory. */
#define SETTLEMENT_PROTOCOL_MAX_TEXTS 8u
#define SETTLEMENT_PROTOCOL_MAX_TEXT_LENGTH SETTLEMENT_MODULE_MAX_TEXT_LENGTH

typedef struct SettlementFrameHeader {
    uint32_t version;
    uint32_t kind;
    uint32_t sequence;
    uint32_t first;
    uint32_t second;
    uint32_t count;
} SettlementFrameHeader;

/* When a kind of frame is sent, and by whom. */
#define SETTLEMENT_PHASE_START 1u   /* the process, in answer to its start */
#define SETTLEMENT_PHASE_CALL 2u    /* the process, in answer to a call */
#define SETTLEMENT_PHASE_REQUEST 4u /* the console */

/* The kinds of frame. Each row: the C name's tail, the C++ name, the number,
 * who sends it, the fewest and the most texts it carries; then what its
 * numbers and texts are. "host" and "helper" mark what only one of them
 * sends or sets. */
#define SETTLEMENT_FRAME_KINDS(X)                                                                                   \
    /* first (helper): the ANSI code page it runs with; second (helper): how many operations it found */           \
    X(CREATED, Created, 1, SETTLEMENT_PHASE_START, 0, 0)                                                            \
    /* first (helper): the Win32 error; texts: the loader's message, (helper) the DLL it misses, may be empty */   \
    X(LOAD_FAILED, LoadFailed, 2, SETTLEMENT_PHASE_START, 1, 2)                                                     \
    /* host: the loader's message; helper: no text (the DLL exports no DllGetClassObject) */                       \
    X(ENTRY_MISSING, EntryMissing, 3, SETTLEMENT_PHASE_START, 0, 1)                                                 \
    /* host: first and second: the module's major and minor version */                                             \
    X(ABI_MISMATCH, AbiMismatch, 4, SETTLEMENT_PHASE_START, 0, 0)                                                   \
    /* first (helper): the HRESULT */                                                                               \
    X(CLASS_NOT_PROVIDED, ClassNotProvided, 5, SETTLEMENT_PHASE_START, 0, 0)                                        \
    X(INTERFACE_NOT_PROVIDED, InterfaceNotProvided, 6, SETTLEMENT_PHASE_START, 0, 0)                                \
    /* first (helper): the HRESULT; text: the component's description; no text: it gave none */                   \
    X(CREATE_FAILED, CreateFailed, 7, SETTLEMENT_PHASE_START, 0, 1)                                                 \
    /* host: first: a SettlementBreach, second: its detail; text: a number, where the breach has one.              \
     * Also answers a call; the instance stays usable. */                                                          \
    X(CONTRACT_BROKEN, ContractBroken, 8, SETTLEMENT_PHASE_START | SETTLEMENT_PHASE_CALL, 0, 1)                     \
    /* host: text: what failed */                                                                                   \
    X(CONFINEMENT_FAILED, ConfinementFailed, 9, SETTLEMENT_PHASE_START, 1, 1)                                       \
    /* host, started to describe the module: first and second: its major and minor version; texts: its name,       \
     * version and vendor as it gave them (UTF-8, a byte a code unit), each empty where it says none */           \
    X(DESCRIBED, Described, 10, SETTLEMENT_PHASE_START, 3, 3)                                                       \
    /* helper: the class's methods do not match the operations, none is ever called; first: how it would bind       \
     * (BindingWay of helper/binding.h); texts: what does not match, the class's methods (lines of tab-separated   \
     * fields, as binding.h writes them), the interface's name */                                                  \
    X(BINDING_FAILED, BindingFailed, 11, SETTLEMENT_PHASE_START, 3, 3)                                              \
    /* text: the output */                                                                                          \
    X(CALL_SUCCEEDED, CallSucceeded, 20, SETTLEMENT_PHASE_CALL, 1, 1)                                               \
    /* first (helper): the HRESULT; text: the component's description; no text: it gave none */                   \
    X(CALL_FAILED, CallFailed, 21, SETTLEMENT_PHASE_CALL, 0, 1)                                                     \
    /* helper: first: the operation, for which the interface has no method */                                      \
    X(OPERATION_MISSING, OperationMissing, 22, SETTLEMENT_PHASE_CALL, 0, 0)                                         \
    /* helper: the call returned a VARIANT that holds no text; first: its type (a VARTYPE; VT_BSTR: a null BSTR);   \
     * second: a VT_ERROR's code, else the HRESULT of its conversion to a text (0: it converted); text: the value  \
     * converted, where it converted */                                                                            \
    X(NOT_TEXT, NotText, 23, SETTLEMENT_PHASE_CALL, 0, 1)                                                           \
    /* helper: while the start or a call is being answered, the windows its process shows, each time they change,  \
     * before the answer; text: one line for each, its title and the texts in it, separated by tabs */             \
    X(WINDOWS, Windows, 24, SETTLEMENT_PHASE_START | SETTLEMENT_PHASE_CALL, 1, 1)                                   \
    /* host: in answer to RELEASE, the instance released; the process ends next (and the console need not wait    \
     * for that end before it goes on) */                                                                          \
    X(RELEASED, Released, 25, SETTLEMENT_PHASE_CALL, 0, 0)                                                          \
    /* helper: the component crashed and the helper ends; first: the exception code; second: 1 during creation;    \
     * text: the address, hexadecimal */                                                                            \
    X(CRASHED, Crashed, 30, SETTLEMENT_PHASE_START | SETTLEMENT_PHASE_CALL, 1, 1)                                   \
    /* first: the operation (SettlementOperation); texts: its arguments */                                          \
    X(CALL, Call, 40, SETTLEMENT_PHASE_REQUEST, 0, 2)                                                               \
    /* the host answers RELEASED; the helper does not answer */                                                     \
    X(RELEASE, Release, 41, SETTLEMENT_PHASE_REQUEST, 0, 0)                                                         \
    /* to a host started ready: load the module and create the instance now */                                     \
    X(CREATE, Create, 42, SETTLEMENT_PHASE_REQUEST, 0, 0)

typedef enum SettlementFrameKind {
#define SETTLEMENT_FRAME_KIND_ENUM_(tail, name, number, senders, fewest, most) SETTLEMENT_FRAME_##tail = number,
    SETTLEMENT_FRAME_KINDS(SETTLEMENT_FRAME_KIND_ENUM_)
#undef SETTLEMENT_FRAME_KIND_ENUM_
} SettlementFrameKind;

/* How a module broke its contract (the host's CONTRACT_BROKEN); the console
 * words the description. Each row: the C name's tail, the C++ name, the
 * number; then its detail and text. */
#define SETTLEMENT_BREACHES(X)                                                       \
    X(NO_MODULE_TABLE, NoModuleTable, 1)                                             \
    X(MISSING_FUNCTION, MissingFunction, 2)          /* detail: 0 create, 1 call, 2 release, 3 free_text */ \
    X(NULL_TEXT_WITH_LENGTH, NullTextWithLength, 3)  /* detail: a SettlementTextRole; text: the length */ \
    X(TEXT_TOO_LONG, TextTooLong, 4)                 /* detail: a SettlementTextRole; text: the length */ \
    X(NO_INSTANCE, NoInstance, 5)                                                    \
    X(UNKNOWN_STATUS, UnknownStatus, 6)              /* text: the status */          \
    X(EXCEPTION_ESCAPED, ExceptionEscaped, 7)

typedef enum SettlementBreach {
#define SETTLEMENT_BREACH_ENUM_(tail, name, number) SETTLEMENT_BREACH_##tail = number,
    SETTLEMENT_BREACHES(SETTLEMENT_BREACH_ENUM_)
#undef SETTLEMENT_BREACH_ENUM_
} SettlementBreach;

typedef enum SettlementTextRole { SETTLEMENT_OUTPUT_TEXT = 0, SETTLEMENT_DESCRIPTION_TEXT = 1 } SettlementTextRole;

#endif
