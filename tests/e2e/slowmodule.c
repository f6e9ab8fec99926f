/* A settlement component module whose OpenDevice waits 10 s, as a card
 * reader or the insurance centre keeps a call, while the file named by
 * SETTLEMENT_TEST_SLOW_FLAG exists; every other call, and OpenDevice without
 * the file, answers at once. */
#include "settlement/componentmodule.h"

#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

/* The interface passes an instance pointer around, and this module keeps nothing in it. The one
   member is there because standard C allows no empty struct. */
struct SettlementInstance {
    int unused;
};

static const SettlementGuid settlement_class = SETTLEMENT_CLASS_ID;

/* Plain bytes here; slow_call widens them to the UTF-16 that the heading declares. */
static const char answer[] = "<?xml version=\"1.0\" encoding=\"utf-16\"?>"
                             "<root><state success=\"true\"/><output/></root>";

static int slow_create(const SettlementGuid *class_id, const SettlementGuid *interface_id,
                       SettlementInstance **instance, SettlementOutput *description)
{
    (void)interface_id;
    (void)description;
    /* Checked before the allocation, so a refused class leaves nothing to release. */
    if (!settlement_guid_equal(class_id, &settlement_class))
        return SETTLEMENT_NO_CLASS;
    *instance = malloc(sizeof **instance);
    return *instance ? SETTLEMENT_OK : SETTLEMENT_FAILED;
}

static int slow_call(SettlementInstance *instance, int32_t operation, const SettlementText *arguments,
                     uint32_t argument_count, SettlementOutput *output, SettlementOutput *description)
{
    /* sizeof counts the closing zero, which is not part of the text. */
    size_t length = sizeof answer - 1;
    size_t i;
    uint16_t *text;
    const char *flag = getenv("SETTLEMENT_TEST_SLOW_FLAG");
    (void)instance;
    (void)arguments;
    (void)argument_count;
    (void)description;
    if (operation == SETTLEMENT_OPEN_DEVICE && flag && access(flag, F_OK) == 0) {
        struct timespec wait = {10, 0};
        /* When a signal interrupts it, nanosleep writes the time left into wait, so the loop
           sleeps the rest and not another 10 s. */
        while (nanosleep(&wait, &wait) != 0)
            ;
    }
    text = malloc(length * sizeof *text);
    if (!text)
        return SETTLEMENT_FAILED;
    /* The answer is ASCII, so one byte becomes one UTF-16 unit. */
    for (i = 0; i < length; ++i)
        text[i] = (unsigned char)answer[i];
    /* The buffer leaves with the output; slow_free_text is its matching free. */
    output->text = text;
    output->length = length;
    return SETTLEMENT_OK;
}

static void slow_release(SettlementInstance *instance)
{
    free(instance);
}

static void slow_free_text(uint16_t *text)
{
    free(text);
}

SETTLEMENT_MODULE_DEFINE(slow_create, slow_call, slow_release, slow_free_text, "test: calls that wait", NULL, NULL)
