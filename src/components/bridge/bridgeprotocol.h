/* The messages between the console and its Windows component helper, which
 * runs under Wine and serves one COM instance over its standard input and
 * output. Included by the helper (C, built with mingw-w64) and by the console
 * (C++); both sides must agree on every number here, so numbers are only ever
 * added.
 *
 * The framing is the component host's: a header of four little-endian 32-bit
 * numbers (kind, first, second, count of texts), the texts' lengths in UTF-16
 * code units, then the texts one after another. Pipes instead of a socket,
 * because a Windows program sees its standard handles as pipes. */
#ifndef SETTLEMENT_BRIDGEPROTOCOL_H
#define SETTLEMENT_BRIDGEPROTOCOL_H

enum BridgeKind {
    /* helper to console, in answer to the start */
    BridgeCreated = 1,           /* first: the ANSI code page the helper runs with */
    BridgeLoadFailed = 2,        /* first: the Win32 error; texts: the system's message, the missing DLL (may be empty) */
    BridgeClassNotProvided = 5,  /* first: the HRESULT */
    BridgeInterfaceNotProvided = 6, /* first: the HRESULT */
    BridgeCreateFailed = 7,      /* first: the HRESULT; second: 1 when the component described it; text: its description */
    BridgeNoEntry = 8,           /* the DLL exports no DllGetClassObject */
    /* helper to console, in answer to a call */
    BridgeCallSucceeded = 20,    /* text: the output */
    BridgeCallFailed = 21,       /* first: the HRESULT; second: 1 when the component described it; texts: description, source */
    BridgeOperationMissing = 22, /* first: the operation; the interface has no method for it */
    /* helper to console, at any time: the component crashed and the helper ends */
    BridgeCrashed = 30,          /* first: the exception code; second: 1 during creation; text: the address, hexadecimal */
    /* console to helper */
    BridgeCall = 40,             /* first: the operation (the console's number); texts: its arguments */
    BridgeRelease = 41
};

/* As for the component host: enough for any result document, small enough that
 * a broken length cannot exhaust memory. */
#define BRIDGE_MAX_TEXTS 8u
#define BRIDGE_MAX_TEXT_LENGTH (64u * 1024u * 1024u)

#endif
