/* The interface of the vendor-shaped test components, as widl makes it from
 * vendororder.idl for the shape being built. */
#ifndef SETTLEMENT_TEST_VENDORORDER_H
#define SETTLEMENT_TEST_VENDORORDER_H

#include "vendororder_idl.h"

#ifdef SETTLEMENT_TEST_DUAL
#define SETTLEMENT_TEST_IID IID__SettlementComponent
#else
#define SETTLEMENT_TEST_IID DIID__SettlementComponent
#endif

#endif
