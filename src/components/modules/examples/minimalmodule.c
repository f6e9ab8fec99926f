/* The smallest settlement component module, in plain C: every operation
 * succeeds with the same result document. A starting point for a new module,
 * and the module the benchmark hosts, since it costs nothing of its own. */
#include "settlement/componentmodule.h"

#include <stdlib.h>

struct SettlementInstance {
    /* C wants at least one member in a struct; it also keeps the malloc size above zero, so null
       can only mean failure. */
    int unused;
};

static const SettlementGuid settlement_class = SETTLEMENT_CLASS_ID;
static const SettlementGuid settlement_interface = SETTLEMENT_INTERFACE_ID;

/* Declared as utf-16 because minimal_call widens each of these characters to one 16-bit unit. */
static const char answer[] = "<?xml version=\"1.0\" encoding=\"utf-16\"?>"
                             "<root><state success=\"true\"/><output/></root>";

static int minimal_create(const SettlementGuid *class_id, const SettlementGuid *interface_id,
                          SettlementInstance **instance, SettlementOutput *description)
{
    (void)description;
    /* The class is tested first, so a request wrong in both ids gets SETTLEMENT_NO_CLASS. */
    if (!settlement_guid_equal(class_id, &settlement_class))
        return SETTLEMENT_NO_CLASS;
    if (!settlement_guid_equal(interface_id, &settlement_interface))
        return SETTLEMENT_NO_INTERFACE;
    *instance = malloc(sizeof **instance);
    return *instance ? SETTLEMENT_OK : SETTLEMENT_FAILED;
}

static int minimal_call(SettlementInstance *instance, int32_t operation, const SettlementText *arguments,
                        uint32_t argument_count, SettlementOutput *output, SettlementOutput *description)
{
    /* Leaves out the closing NUL: the text handed over is bounded by its length in units, not
       terminated. */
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
    /* Widening is a correct conversion only while answer stays ASCII; the cast keeps a byte above
       0x7F from being sign-extended. */
    for (i = 0; i < length; ++i)
        text[i] = (unsigned char)answer[i];
    /* The buffer now belongs to the caller, which gives it back through minimal_free_text. */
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
    /* Must stay the counterpart of the malloc in minimal_call. */
    free(text);
}

SETTLEMENT_MODULE_DEFINE(minimal_create, minimal_call, minimal_release, minimal_free_text, "最小结算组件模块（示例）",
                         "1.0", "settlement-console")
