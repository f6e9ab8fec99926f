/* A component module for the benchmark: the card reader and the person
 * lookup answer as small as the console accepts, and the fee breakdown
 * answers with a document of SETTLEMENT_BENCH_ANSWER_MI Mi characters (1 when
 * unset; 0 for one fee item), its fee items one line of 100 characters each. */
#include "settlement/componentmodule.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Calls keep no state between them, so an instance is only a token: big_create allocates it,
   big_call ignores it and big_release frees it. Answers have a separate life: each is a fresh
   malloc buffer of 16-bit units whose length travels beside it, and big_free_text gives it back. */
struct SettlementInstance {
    int unused;
};

static const SettlementGuid settlement_class = SETTLEMENT_CLASS_ID;
static const SettlementGuid settlement_interface = SETTLEMENT_INTERFACE_ID;

static const char plain_answer[] = "<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n"
                                   "<root><state success=\"true\"/><output/></root>";
static const char person_answer[] = "<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n"
                                    "<root><state success=\"true\"/><output><ic><ic_no>1101050000123456</ic_no>"
                                    "<personname>Wang</personname></ic></output></root>";
static const char divide_head[] = "<?xml version=\"1.0\" encoding=\"utf-16\"?>\n<root version=\"2.003\">\n"
                                  "  <state success=\"true\"/>\n  <output>\n    <tradeinfo>\n"
                                  "      <tradeno>011100030A090115000014</tradeno>\n"
                                  "      <feeno>F0001</feeno>\n    </tradeinfo>\n    <feeitemarray>\n";
static const char divide_tail[] = "    </feeitemarray>\n  </output>\n</root>\n";

/* The class is checked before the interface, so a request wrong in both gets SETTLEMENT_NO_CLASS.
   When malloc fails, *instance is left null. */
static int big_create(const SettlementGuid *class_id, const SettlementGuid *interface_id,
                      SettlementInstance **instance, SettlementOutput *description)
{
    (void)description;
    if (!settlement_guid_equal(class_id, &settlement_class))
        return SETTLEMENT_NO_CLASS;
    if (!settlement_guid_equal(interface_id, &settlement_interface))
        return SETTLEMENT_NO_INTERFACE;
    *instance = malloc(sizeof **instance);
    return *instance ? SETTLEMENT_OK : SETTLEMENT_FAILED;
}

/* Widens each byte to one 16-bit unit, which is right for ASCII text only. No terminator is
   written; the returned count lets the caller append the next piece directly behind. */
static size_t put(uint16_t *to, const char *from)
{
    size_t i;
    for (i = 0; from[i]; ++i)
        to[i] = (unsigned char)from[i];
    return i;
}

/* Output is filled in only after the allocation succeeds, so a failure leaves it as it was. */
static int give(const char *text, SettlementOutput *output)
{
    size_t length = strlen(text);
    uint16_t *copy = malloc(length * sizeof *copy);
    if (!copy)
        return SETTLEMENT_FAILED;
    put(copy, text);
    output->text = copy;
    output->length = length;
    return SETTLEMENT_OK;
}

static int give_divide(SettlementOutput *output)
{
    const char *mi = getenv("SETTLEMENT_BENCH_ANSWER_MI");
    /* Unset gives 1048576 units, 2 MiB of memory; text that is no number counts as 0 and so yields
       a single item. */
    size_t wanted = (size_t)(mi ? atol(mi) : 1) * 1024 * 1024;
    /* The 128 covers one full line buffer, so the forced first item fits even when wanted is 0. */
    size_t capacity = wanted + sizeof divide_head + sizeof divide_tail + 128;
    uint16_t *text = malloc(capacity * sizeof *text);
    size_t at = 0;
    unsigned long item = 0;
    char line[128];
    if (!text)
        return SETTLEMENT_FAILED;
    /* From here on, at is both the write position and the length so far. */
    at += put(text + at, divide_head);
    /* At least one fee item, which the scenario reads. */
    while (item == 0 || at + 101 + sizeof divide_tail < wanted) {
        /* 100 characters and the line break */
        snprintf(line, sizeof line,
                 "      <feeitem itemno=\"%08lu\" recipeno=\"123\" itemname=\"Roxithromycin\" fee=\"666.00\" pay=\"0\"/>\n",
                 item++);
        at += put(text + at, line);
    }
    at += put(text + at, divide_tail);
    output->text = text;
    output->length = at;
    return SETTLEMENT_OK;
}

static int big_call(SettlementInstance *instance, int32_t operation, const SettlementText *arguments,
                    uint32_t argument_count, SettlementOutput *output, SettlementOutput *description)
{
    (void)instance;
    (void)arguments;
    (void)argument_count;
    (void)description;
    /* Operation 4 gets the sized document and 3 the person; any other number gets the plain
       success answer rather than an error. */
    if (operation == 4)
        return give_divide(output);
    return give(operation == 3 ? person_answer : plain_answer, output);
}

static void big_release(SettlementInstance *instance)
{
    free(instance);
}

/* Must stay the counterpart of the malloc in give and give_divide. */
static void big_free_text(uint16_t *text)
{
    free(text);
}

SETTLEMENT_MODULE_DEFINE(big_create, big_call, big_release, big_free_text, "benchmark: big answers", NULL, NULL)
