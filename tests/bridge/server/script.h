/* What every test settlement component does with a call, whatever its COM
 * shape: it answers from a script, a UTF-8 file named by SETTLEMENT_TEST_SCRIPT
 * (a Windows path), read when an instance is made: one line per call, in call
 * order, "OPERATION<TAB>VERB<TAB>TEXT", where TEXT may hold \n, \r, \t and \\.
 *   ok TEXT        answers TEXT
 *   bits           answers "32" or "64", the DLL's bitness
 *   gbk TEXT       answers TEXT after a round trip through the ANSI code page
 *   ansi HEX       answers the bytes HEX read as the ANSI code page's
 *   print TEXT     writes to the standard output, then answers TEXT
 *   fail TEXT      fails with E_FAIL and TEXT as its description
 *   fail-empty     fails with an empty description
 *   fail-bare      fails with 0x80040201 and no error information at all
 *   fail-hr HEX    fails with the HRESULT HEX and no error information
 *   crash          writes through a null pointer
 *   hang           never returns
 *   cwd            answers the current directory
 *   file NAME      answers the contents of the file NAME, opened by that name
 *   window TEXT    makes a hidden window, posts a message to it and starts a
 *                  timer for it, and answers TEXT
 *   posted TEXT    answers TEXT when the window has had both the message and
 *                  the timer, else fails saying which it has not had
 *   box TITLE|TEXT shows a message box and answers what it returned
 * Verbs that only a component returning VARIANTs can answer:
 *   empty, null, error (VT_ERROR DISP_E_PARAMNOTFOUND), nullbstr, emptybstr,
 *   int NUMBER (VT_I4), padded TEXT (TEXT with NULs after its end in a BSTR
 *   three times as long), object (the instance itself, VT_DISPATCH, which has
 *   no value to convert)
 * A call whose operation is not the line's fails, naming both. A line for
 * operation 0 answers every call from there on, whatever its operation.
 * Every call is first appended to the file named by SETTLEMENT_TEST_JOURNAL,
 * if set, as "OPERATION<TAB>ARGUMENT<TAB>..." with the same escapes.
 *
 * SETTLEMENT_TEST_CREATE makes creation go wrong: "fail" (with a
 * description), "fail-bare" (without) or "crash"; script_creation_fails()
 * answers it. */
#ifndef SETTLEMENT_TEST_SCRIPT_H
#define SETTLEMENT_TEST_SCRIPT_H

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <oleauto.h>

typedef struct {
    int operation;
    char verb[16];
    WCHAR *text;
} ScriptLine;

typedef struct {
    ScriptLine *lines;
    int count;
    int next;
} Script;

void script_load(Script *script);
void script_free(Script *script);

/* The next line's answer to a call of the operation, in result (VT_BSTR for
 * every verb but the VARIANT ones); object is what "object" returns. A
 * failure leaves its description with SetErrorInfo. */
HRESULT script_answer(Script *script, int operation, BSTR *arguments, int count, VARIANT *result, IDispatch *object);

/* The same for a method whose result is a BSTR: a VARIANT verb fails. */
HRESULT script_answer_text(Script *script, int operation, BSTR *arguments, int count, BSTR *result);

/* S_OK, or how SETTLEMENT_TEST_CREATE makes creation fail. */
HRESULT script_creation_fails(void);

/* Leaves description with SetErrorInfo and returns hr. */
HRESULT script_fail(HRESULT hr, const WCHAR *description);

/* Registers class_id as an in-process server of module with the given
 * ProgID, for DllRegisterServer. */
HRESULT script_register(HINSTANCE module, const WCHAR *class_id, const WCHAR *name);
void script_unregister(const WCHAR *class_id);

#endif
