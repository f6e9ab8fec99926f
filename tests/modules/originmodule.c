/* A component module that needs a library of its own, shipped in its folder
 * and found through RUNPATH $ORIGIN, as vendors ship theirs. Every call
 * answers the library's word. */
#include "settlement/componentmodule.h"

#include <stdlib.h>
#include <string.h>

/* Declared by hand because the library ships no header; it must match the definition in
   origindependency.c. */
const char *test_origin_dependency_word(void);

struct SettlementInstance {
    int unused;
};

static const SettlementGuid settlement_class = SETTLEMENT_CLASS_ID;
static const SettlementGuid settlement_interface = SETTLEMENT_INTERFACE_ID;

static int origin_create(const SettlementGuid *class_id, const SettlementGuid *interface_id,
                         SettlementInstance **instance, SettlementOutput *description)
{
    (void)description;
    /* The class is checked first, so a request wrong in both ids gets SETTLEMENT_NO_CLASS; either
       refusal leaves *instance unset. */
    if (!settlement_guid_equal(class_id, &settlement_class))
        return SETTLEMENT_NO_CLASS;
    if (!settlement_guid_equal(interface_id, &settlement_interface))
        return SETTLEMENT_NO_INTERFACE;
    *instance = calloc(1, sizeof **instance);
    return SETTLEMENT_OK;
}

static int origin_call(SettlementInstance *instance, int32_t operation, const SettlementText *arguments,
                       uint32_t argument_count, SettlementOutput *output, SettlementOutput *description)
{
    const char *word = test_origin_dependency_word();
    size_t length = strlen(word), i;
    /* Two bytes per code unit; the extra byte keeps the request above zero for an empty word and
       is no terminator. The present word's 34 characters ask for 69 bytes. */
    uint16_t *text = malloc(length * sizeof *text + 1);
    (void)instance;
    (void)operation;
    (void)arguments;
    (void)argument_count;
    (void)description;
    /* Widens byte by byte; without the unsigned cast, a byte such as 0xE9 could sign-extend to
       0xFFE9. */
    for (i = 0; i < length; ++i)
        text[i] = (unsigned char)word[i];
    output->text = text;
    output->length = length;
    return SETTLEMENT_OK;
}

static void origin_release(SettlementInstance *instance)
{
    free(instance);
}

static void origin_free(uint16_t *text)
{
    /* Pairs with the malloc in origin_call, so both must keep using the same allocator. */
    free(text);
}

SETTLEMENT_MODULE_DEFINE(origin_create, origin_call, origin_release, origin_free, NULL, NULL, NULL)
