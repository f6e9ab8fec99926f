/* A component module for the tests, written in plain C against the public
 * header. One source, built once per variant (TEST_VARIANT_...), each showing
 * one way a module can fail to start. The well-behaved variant answers a call
 * by what its first argument asks for, so that one module shows every way a
 * call can go. */
#include "settlement/componentmodule.h"

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

struct SettlementInstance {
    int calls;
};

static void give_ascii(const char *text, SettlementOutput *out)
{
    size_t length = strlen(text);
    uint16_t *copy = malloc(length * sizeof *copy + 1);
    size_t i;
    for (i = 0; i < length; ++i)
        copy[i] = (unsigned char)text[i];
    out->text = copy;
    out->length = length;
}

static void give_units(const uint16_t *units, size_t length, SettlementOutput *out)
{
    uint16_t *copy = malloc(length * sizeof *copy + 1);
    memcpy(copy, units, length * sizeof *copy);
    out->text = copy;
    out->length = length;
}

static int is_ascii(const SettlementText *text, const char *word)
{
    size_t i;
    if (text->length != strlen(word))
        return 0;
    for (i = 0; i < text->length; ++i)
        if (text->data[i] != (unsigned char)word[i])
            return 0;
    return 1;
}

static const SettlementGuid settlement_class = SETTLEMENT_CLASS_ID;
static const SettlementGuid settlement_interface = SETTLEMENT_INTERFACE_ID;

static int test_create(const SettlementGuid *class_id, const SettlementGuid *interface_id,
                       SettlementInstance **instance, SettlementOutput *description)
{
    (void)instance;
    (void)description;
    if (!settlement_guid_equal(class_id, &settlement_class))
        return SETTLEMENT_NO_CLASS;
    if (!settlement_guid_equal(interface_id, &settlement_interface))
        return SETTLEMENT_NO_INTERFACE;
#if defined(TEST_VARIANT_CREATE_FAILS)
    {
        /* "读卡器初始化失败" */
        static const uint16_t text[] = {0x8BFB, 0x5361, 0x5668, 0x521D, 0x59CB, 0x5316, 0x5931, 0x8D25};
        give_units(text, sizeof text / sizeof text[0], description);
    }
    return SETTLEMENT_FAILED;
#elif defined(TEST_VARIANT_CREATE_FAILS_SILENTLY)
    return SETTLEMENT_FAILED;
#elif defined(TEST_VARIANT_CREATE_CRASHES)
    raise(SIGSEGV);
    return SETTLEMENT_FAILED;
#else
    *instance = calloc(1, sizeof **instance);
    return SETTLEMENT_OK;
#endif
}

/* Without arguments, or with an argument that is no command: the operation's
 * number and its arguments, "4:first|second". */
static void echo(int32_t operation, const SettlementText *arguments, uint32_t argument_count, SettlementOutput *output)
{
    size_t length = 8;
    uint32_t i;
    uint16_t *text;
    size_t at;
    char number[16];
    for (i = 0; i < argument_count; ++i)
        length += arguments[i].length + 1;
    text = malloc(length * sizeof *text);
    at = 0;
    snprintf(number, sizeof number, "%d:", (int)operation);
    for (i = 0; number[i]; ++i)
        text[at++] = (unsigned char)number[i];
    for (i = 0; i < argument_count; ++i) {
        if (i > 0)
            text[at++] = '|';
        memcpy(text + at, arguments[i].data, arguments[i].length * sizeof *text);
        at += arguments[i].length;
    }
    output->text = text;
    output->length = at;
}

#if defined(TEST_VARIANT_SCRIPTED)
/* For the end-to-end test: every operation succeeds with a result document
 * whose information entry names the operation and counts the instance's calls,
 * except GetCardInfo, which crashes the module. */
static int test_call(SettlementInstance *instance, int32_t operation, const SettlementText *arguments,
                     uint32_t argument_count, SettlementOutput *output, SettlementOutput *description)
{
    static const char *const names[] = {"", "OpenDevice", "CloseDevice", "GetPersonInfo", "Divide", "Trade",
                                        "RePrintInvoice", "RefundmentDivide", "GetCardInfo", "MedicareQuery",
                                        "Reserved10", "Reserved11", "CommitTradeState"};
    char document[256];
    (void)echo;
    (void)is_ascii;
    (void)give_units;
    (void)arguments;
    (void)argument_count;
    (void)description;
    ++instance->calls;
    if (operation == SETTLEMENT_GET_CARD_INFO)
        raise(SIGSEGV);
    snprintf(document, sizeof document,
             "<?xml version=\"1.0\" encoding=\"utf-16\"?><root><state success=\"true\">"
             "<information no=\"%d\" info=\"scripted %s\"/></state><output/></root>",
             instance->calls, operation >= 1 && operation <= 12 ? names[operation] : "?");
    give_ascii(document, output);
    return SETTLEMENT_OK;
}
#else
static int test_call(SettlementInstance *instance, int32_t operation, const SettlementText *arguments,
                     uint32_t argument_count, SettlementOutput *output, SettlementOutput *description)
{
    const SettlementText *command = argument_count > 0 ? &arguments[0] : NULL;
    ++instance->calls;
    if (command) {
        if (is_ascii(command, "crash"))
            raise(SIGSEGV);
        if (is_ascii(command, "abort"))
            abort();
        if (is_ascii(command, "exit"))
            exit(3);
        if (is_ascii(command, "hang"))
            for (;;)
                pause();
        if (is_ascii(command, "null"))
            return SETTLEMENT_OK;
        if (is_ascii(command, "null-length")) {
            output->length = 5;
            return SETTLEMENT_OK;
        }
        if (is_ascii(command, "surrogate")) {
            static const uint16_t text[] = {'<', 'a', 0xD800, '>'};
            give_units(text, 4, output);
            return SETTLEMENT_OK;
        }
        if (is_ascii(command, "big")) {
            /* 50 MB of UTF-16: 25 Mi code units, "<" then "x"s then ">". */
            size_t length = (size_t)25 * 1024 * 1024;
            size_t i;
            uint16_t *text = malloc(length * sizeof *text);
            text[0] = '<';
            for (i = 1; i + 1 < length; ++i)
                text[i] = 'x';
            text[length - 1] = '>';
            output->text = text;
            output->length = length;
            return SETTLEMENT_OK;
        }
        if (is_ascii(command, "fail")) {
            give_ascii("card reader not connected", description);
            return SETTLEMENT_FAILED;
        }
        if (is_ascii(command, "fail-silent"))
            return SETTLEMENT_FAILED;
        if (is_ascii(command, "status"))
            return 7;
        if (is_ascii(command, "pid")) {
            char pid[32];
            snprintf(pid, sizeof pid, "%ld", (long)getpid());
            give_ascii(pid, output);
            return SETTLEMENT_OK;
        }
    }
    echo(operation, arguments, argument_count, output);
    return SETTLEMENT_OK;
}
#endif

static void test_release(SettlementInstance *instance)
{
    free(instance);
}

static void test_free_text(uint16_t *text)
{
    free(text);
}

#if defined(TEST_VARIANT_HANGS_LOADING)
/* Never finishes loading: its initialisation waits for ever. */
__attribute__((constructor)) static void hang_while_loading(void)
{
    for (;;)
        pause();
}
#endif

/* Who the module says it is; UTF-8, as the contract has it. */
#define TEST_NAME "测试结算组件"
#define TEST_VERSION "2.5.1-测试"
#define TEST_VENDOR "测试厂商 <test@example.com>"

#if defined(TEST_VARIANT_NEWER_MAJOR)
#define TEST_ABI_MAJOR (SETTLEMENT_MODULE_ABI_MAJOR + 1)
#define TEST_ABI_MINOR 0
#elif defined(TEST_VARIANT_NEWER_MINOR)
#define TEST_ABI_MAJOR SETTLEMENT_MODULE_ABI_MAJOR
#define TEST_ABI_MINOR (SETTLEMENT_MODULE_ABI_MINOR + 9)
#elif defined(TEST_VARIANT_OLDER_MINOR)
/* A module of version 1.0, whose table holds reserved room where 1.1 has the
 * description: whatever stands there is not the module's to say, and the
 * host must not read it. */
#define TEST_ABI_MAJOR 1
#define TEST_ABI_MINOR 0
#undef TEST_NAME
#undef TEST_VERSION
#undef TEST_VENDOR
#define TEST_NAME "reserved room, not to be read"
#define TEST_VERSION "reserved room"
#define TEST_VENDOR "reserved room"
#else
#define TEST_ABI_MAJOR SETTLEMENT_MODULE_ABI_MAJOR
#define TEST_ABI_MINOR SETTLEMENT_MODULE_ABI_MINOR
#endif

static const SettlementModule test_module = {TEST_ABI_MAJOR, TEST_ABI_MINOR, test_create, test_call, test_release,
                                             test_free_text, TEST_NAME, TEST_VERSION, TEST_VENDOR, {0}};

#if defined(TEST_VARIANT_NO_ENTRY)
SETTLEMENT_MODULE_EXPORT const SettlementModule *settlement_component_module_v2(void)
#else
SETTLEMENT_MODULE_EXPORT const SettlementModule *settlement_component_module(void)
#endif
{
#if defined(TEST_VARIANT_NO_TABLE)
    (void)test_module;
    return NULL;
#else
    return &test_module;
#endif
}
