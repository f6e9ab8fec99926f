/* The smallest settlement component module, in plain C: every operation
 * succeeds with the same result document. A starting point for a new module,
 * and the module the benchmark hosts, since it costs nothing of its own. */
#include "settlement/componentmodule.h"

#include <stdlib.h>
#include <string.h>

struct SettlementInstance {
    int unused;
};

/* {6ED3D8A4-FD47-4ED8-A93F-96EB87B5D830} and {D1ED1DEE-8994-431C-B048-C0586E4A4C31} */
static const SettlementGuid settlement_class = {0x6ED3D8A4, 0xFD47, 0x4ED8, {0xA9, 0x3F, 0x96, 0xEB, 0x87, 0xB5, 0xD8, 0x30}};
static const SettlementGuid settlement_interface = {0xD1ED1DEE, 0x8994, 0x431C, {0xB0, 0x48, 0xC0, 0x58, 0x6E, 0x4A, 0x4C, 0x31}};

static const char answer[] = "<?xml version=\"1.0\" encoding=\"utf-16\"?>"
                             "<root><state success=\"true\"/><output/></root>";

static int same_guid(const SettlementGuid *a, const SettlementGuid *b)
{
    return a->data1 == b->data1 && a->data2 == b->data2 && a->data3 == b->data3
        && memcmp(a->data4, b->data4, sizeof a->data4) == 0;
}

static int minimal_create(const SettlementGuid *class_id, const SettlementGuid *interface_id,
                          SettlementInstance **instance, SettlementOutput *description)
{
    (void)description;
    if (!same_guid(class_id, &settlement_class))
        return SETTLEMENT_NO_CLASS;
    if (!same_guid(interface_id, &settlement_interface))
        return SETTLEMENT_NO_INTERFACE;
    *instance = malloc(sizeof **instance);
    return *instance ? SETTLEMENT_OK : SETTLEMENT_FAILED;
}

static int minimal_call(SettlementInstance *instance, int32_t operation, const SettlementText *arguments,
                        uint32_t argument_count, SettlementOutput *output, SettlementOutput *description)
{
    size_t length = sizeof answer - 1;
    size_t i;
    uint16_t *text = malloc(length * sizeof *text);
    (void)instance;
    (void)operation;
    (void)arguments;
    (void)argument_count;
    (void)description;
    if (!text)
        return SETTLEMENT_FAILED;
    for (i = 0; i < length; ++i)
        text[i] = (unsigned char)answer[i];
    output->text = text;
    output->length = length;
    return SETTLEMENT_OK;
}

static void minimal_release(SettlementInstance *instance)
{
    free(instance);
}

static void minimal_free_text(uint16_t *text)
{
    free(text);
}

static const SettlementModule module = {SETTLEMENT_MODULE_INIT, minimal_create, minimal_call,
                                        minimal_release, minimal_free_text, {0}};

SETTLEMENT_MODULE_EXPORT const SettlementModule *settlement_component_module(void)
{
    return &module;
}
