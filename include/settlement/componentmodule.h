/*
 * componentmodule.h: the contract between the settlement console and a
 * settlement component module.
 *
 * Included by every component module (a shared library written in C or in
 * anything that can export a C function) and by the console's component host,
 * which loads one module in a process of its own and calls it. Plain C99, no
 * other header than <stddef.h> and <stdint.h>, so that any vendor toolchain
 * can build against it.
 *
 * What must never change once released, within one major version:
 *   - the name and signature of the entry point,
 *   - the size of SettlementModule, and the place, type and meaning of every
 *     member of it that exists,
 *   - the class and interface identifiers, the values of SettlementStatus and
 *     SettlementOperation,
 *   - the ownership rules below.
 * Anything else is a new major version, which a host of another major version
 * refuses to load.
 *
 * How a later minor version adds a member: it takes the first entries of
 * SettlementModule.reserved (a pointer of the same size in place of each
 * entry, so that the size stays), reserved shrinks by as many, the member's
 * comment says "Since 1.N", and SETTLEMENT_MODULE_ABI_MINOR becomes N. A host
 * reads a member only from a module whose abi_minor is N or more: in an older
 * module that place is reserved room, null. A module of an older minor
 * version therefore loads and works unchanged, without what came later.
 *
 * Registration: the module file (or a symbolic link to it) is named by the
 * class identifier it serves, upper-case hexadecimal without braces, ending in
 * ".so", e.g. 6ED3D8A4-FD47-4ED8-A93F-96EB87B5D830.so, and lies in
 * ~/.local/lib/settlement-console/components/, or in
 * /usr/local/lib/settlement-console/components/ or
 * /usr/lib/settlement-console/components/ (searched in that order). The file
 * and every folder on its path must be writable only by its owner, who must
 * be root or the user running the console.
 *
 * Texts are UTF-16 code units in the machine's byte order, with an explicit
 * length in code units and no terminator required; they must be well formed
 * (no unpaired surrogate).
 *
 * Ownership:
 *   - Texts passed in (identifiers, arguments) belong to the host and are
 *     valid only during the call; the module copies what it wants to keep.
 *   - Texts given back (SettlementOutput: the output of a call, the
 *     description of a failure) are allocated by the module, in any way it
 *     likes, and freed by the host with the module's own free_text, exactly
 *     once for every non-null pointer, after the host has copied the text.
 *     The host never frees them in any other way.
 *   - A SettlementInstance belongs to the host from a successful create until
 *     it passes it to release, once; the module frees it there.
 *
 * No exception, longjmp or other unwinding may leave a function of the
 * module: a module written in C++ catches everything and answers
 * SETTLEMENT_FAILED with a description. The host catches what escapes anyway
 * and reports a broken contract.
 *
 * Isolation: the host keeps the console alive when a module crashes, aborts,
 * exits, hangs or answers garbage; it does not defend the console against a
 * module written to harm it. A module runs as the user, with the console's
 * environment and working folder, and can reach whatever the user can (the
 * card reader's device, its daemon's socket, the network, the user's files).
 * Install only modules you trust. The console keeps its memory unreadable to
 * the host, the host runs with no-new-privileges, and everything a module
 * starts ends with the host, which ends with the console.
 *
 * Threads: the host calls create, call, release and free_text from one thread,
 * one call at a time. A call may block as long as the operation needs (a card
 * to be inserted, an answer from the insurance centre); the console waits.
 */
#ifndef SETTLEMENT_COMPONENTMODULE_H
#define SETTLEMENT_COMPONENTMODULE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The version of this header. A module stores the values it was built with in
 * SettlementModule.abi_major and abi_minor (SETTLEMENT_MODULE_INIT does).
 * The host refuses a module whose major version differs from its own, naming
 * both versions. A module of an older minor version is served without the
 * entries added after its version; a module of a newer minor version is served
 * with the entries the host knows, and the host never reads further.
 */
#define SETTLEMENT_MODULE_ABI_MAJOR 1
#define SETTLEMENT_MODULE_ABI_MINOR 1

/* The one symbol that the host looks up, with the signature of
 * SettlementModuleEntry. */
#define SETTLEMENT_MODULE_ENTRY settlement_component_module
#define SETTLEMENT_MODULE_STRING_(token) #token
#define SETTLEMENT_MODULE_STRING(token) SETTLEMENT_MODULE_STRING_(token)
#define SETTLEMENT_MODULE_ENTRY_NAME SETTLEMENT_MODULE_STRING(SETTLEMENT_MODULE_ENTRY)

#if defined(__GNUC__)
#define SETTLEMENT_MODULE_EXPORT __attribute__((visibility("default")))
#else
#define SETTLEMENT_MODULE_EXPORT
#endif

/* A class or interface identifier, laid out like a COM GUID:
 * {6ED3D8A4-FD47-4ED8-A93F-96EB87B5D830} is data1 = 0x6ED3D8A4,
 * data2 = 0xFD47, data3 = 0x4ED8, data4 = { 0xA9, 0x3F, 0x96, 0xEB, 0x87,
 * 0xB5, 0xD8, 0x30 }. */
typedef struct SettlementGuid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
} SettlementGuid;

/* The settlement component's class, {6ED3D8A4-FD47-4ED8-A93F-96EB87B5D830},
 * and the interface the console asks for,
 * {D1ED1DEE-8994-431C-B048-C0586E4A4C31}: initializers of a SettlementGuid,
 *   static const SettlementGuid settlement_class = SETTLEMENT_CLASS_ID;
 * A module compares what create is given with them (settlement_guid_equal). */
#define SETTLEMENT_CLASS_ID {0x6ED3D8A4u, 0xFD47u, 0x4ED8u, {0xA9u, 0x3Fu, 0x96u, 0xEBu, 0x87u, 0xB5u, 0xD8u, 0x30u}}
#define SETTLEMENT_INTERFACE_ID {0xD1ED1DEEu, 0x8994u, 0x431Cu, {0xB0u, 0x48u, 0xC0u, 0x58u, 0x6Eu, 0x4Au, 0x4Cu, 0x31u}}

/* Whether two identifiers are the same: 1 or 0. */
static inline int settlement_guid_equal(const SettlementGuid *a, const SettlementGuid *b)
{
    int i;
    if (a->data1 != b->data1 || a->data2 != b->data2 || a->data3 != b->data3)
        return 0;
    for (i = 0; i < 8; ++i)
        if (a->data4[i] != b->data4[i])
            return 0;
    return 1;
}

/* A text passed in by the host. data may be null only when length is 0.
 * Lengths count UTF-16 code units; no text, in either direction, is longer
 * than SETTLEMENT_MODULE_MAX_TEXT_LENGTH, 64 Mi (67108864) code units. */
#define SETTLEMENT_MODULE_MAX_TEXT_LENGTH 67108864u
typedef struct SettlementText {
    const uint16_t *data;
    size_t length;
} SettlementText;

/* A text given back by the module, allocated by the module and freed by the
 * host through free_text. The host sets both members to null and 0 before
 * every call; a module that has nothing to say leaves them so. text null with
 * a length other than 0 is a broken contract, which the host reports as a
 * failed call. Since 1.0:
 *   - an output: text null with length 0 is the empty text;
 *   - a description: text null with length 0 is no description, which the
 *     console replaces by its own sentence naming the module and the call;
 *     a non-null text with length 0 is an empty description, shown empty
 *     as the component gave it. */
typedef struct SettlementOutput {
    uint16_t *text;
    size_t length;
} SettlementOutput;

typedef enum SettlementStatus {
    SETTLEMENT_OK = 0,
    /* The operation or creation failed; the module should say why in its
     * description. */
    SETTLEMENT_FAILED = 1,
    /* Answers of create only: the module does not serve the class, or the
     * class does not offer the interface. */
    SETTLEMENT_NO_CLASS = 2,
    SETTLEMENT_NO_INTERFACE = 3
} SettlementStatus;

/* The operations of the settlement interface (SETTLEMENT_INTERFACE_ID) in
 * dispatch order: the one table of
 * them, from which the console derives its own numbering, names and argument
 * checks. Each row: the C name's tail, the number, the operation's name, the
 * number of texts it takes (and what they are). */
#define SETTLEMENT_OPERATIONS(X)                                                   \
    X(OPEN_DEVICE, 1, OpenDevice, 0)             /* none */                        \
    X(CLOSE_DEVICE, 2, CloseDevice, 0)           /* none */                        \
    X(GET_PERSON_INFO, 3, GetPersonInfo, 0)      /* none */                        \
    X(DIVIDE, 4, Divide, 1)                      /* fee breakdown request */       \
    X(TRADE, 5, Trade, 0)                        /* none */                        \
    X(REPRINT_INVOICE, 6, RePrintInvoice, 2)     /* trade no., fee receipt no. */  \
    X(REFUNDMENT_DIVIDE, 7, RefundmentDivide, 1) /* trade number */                \
    X(GET_CARD_INFO, 8, GetCardInfo, 0)          /* none */                        \
    X(MEDICARE_QUERY, 9, MedicareQuery, 1)       /* insurance query request */     \
    X(RESERVED_10, 10, Reserved10, 0)            /* offered, never called */       \
    X(RESERVED_11, 11, Reserved11, 0)            /* offered, never called */       \
    X(COMMIT_TRADE_STATE, 12, CommitTradeState, 1) /* trade number */

typedef enum SettlementOperation {
#define SETTLEMENT_OPERATION_ENUM_(tail, number, name, arguments) SETTLEMENT_##tail = number,
    SETTLEMENT_OPERATIONS(SETTLEMENT_OPERATION_ENUM_)
#undef SETTLEMENT_OPERATION_ENUM_
} SettlementOperation;

/* The module's own instance; the host only passes the pointer back. */
typedef struct SettlementInstance SettlementInstance;

typedef struct SettlementModule {
    /* The version of this header the module was built with. */
    uint32_t abi_major;
    uint32_t abi_minor;

    /* Creates an instance of class_id seen through interface_id. On
     * SETTLEMENT_OK stores a non-null instance; on SETTLEMENT_FAILED may give
     * a description of why. */
    int (*create)(const SettlementGuid *class_id, const SettlementGuid *interface_id,
                  SettlementInstance **instance, SettlementOutput *description);

    /* Calls one operation with exactly as many arguments as it takes (the
     * host checks the count before calling). On SETTLEMENT_OK the output is
     * the operation's result document; on SETTLEMENT_FAILED the description
     * says why and the output is ignored (but still freed). */
    int (*call)(SettlementInstance *instance, int32_t operation, const SettlementText *arguments,
                uint32_t argument_count, SettlementOutput *output, SettlementOutput *description);

    /* Ends an instance; it is never used again. */
    void (*release)(SettlementInstance *instance);

    /* Frees a text that the module gave back. Never called with null. */
    void (*free_text)(uint16_t *text);

    /* Since 1.1: who the module is, which the console's journal, component
     * listing and reports show. Each may be null: not said. UTF-8, ended by
     * NUL, valid until the module is unloaded; the console takes at most 256
     * bytes of each.
     *   name: the product, e.g. "某某医保结算组件";
     *   version: the module's own version (not this header's), e.g. "3.2.1";
     *   vendor: who made it. */
    const char *name;
    const char *version;
    const char *vendor;

    /* Room for entries of later minor versions; a module sets it to nulls. */
    void (*reserved[9])(void);
} SettlementModule;

/* Fills the version members; the rest of the initializer follows, e.g.
 *   static const SettlementModule module = { SETTLEMENT_MODULE_INIT,
 *       my_create, my_call, my_release, my_free_text,
 *       "某某医保结算组件", "3.2.1", "某某科技", { 0 } };
 * SETTLEMENT_MODULE_DEFINE below writes that and the entry point. */
#define SETTLEMENT_MODULE_INIT SETTLEMENT_MODULE_ABI_MAJOR, SETTLEMENT_MODULE_ABI_MINOR

/* The entry point: gives the module's table, which must stay valid until the
 * module is unloaded. Called once, before anything else; the module may
 * return null when it cannot work at all (the host reports a broken
 * contract). Declared in a module as
 *   SETTLEMENT_MODULE_EXPORT const SettlementModule *settlement_component_module(void);  */
typedef const SettlementModule *(*SettlementModuleEntry)(void);

#ifdef __cplusplus
#define SETTLEMENT_MODULE_EXTERN_C extern "C"
#else
#define SETTLEMENT_MODULE_EXTERN_C
#endif

/* Defines the module's table for this header's version and the entry point
 * that gives it, in C or C++; name, version and vendor as in SettlementModule
 * (NULL where the module says none). Used once, at file level:
 *   SETTLEMENT_MODULE_DEFINE(my_create, my_call, my_release, my_free_text,
 *                            "某某医保结算组件", "3.2.1", "某某科技")  */
#define SETTLEMENT_MODULE_DEFINE(create, call, release, free_text, name, version, vendor)                   \
    static const SettlementModule settlement_module_table_ = {SETTLEMENT_MODULE_INIT, create, call, release, \
                                                              free_text, name, version, vendor, {0}};       \
    SETTLEMENT_MODULE_EXTERN_C SETTLEMENT_MODULE_EXPORT const SettlementModule *SETTLEMENT_MODULE_ENTRY(void); \
    SETTLEMENT_MODULE_EXTERN_C SETTLEMENT_MODULE_EXPORT const SettlementModule *SETTLEMENT_MODULE_ENTRY(void)  \
    {                                                                                                        \
        return &settlement_module_table_;                                                                    \
    }

#ifdef __cplusplus
}
#endif

#endif /* SETTLEMENT_COMPONENTMODULE_H */
