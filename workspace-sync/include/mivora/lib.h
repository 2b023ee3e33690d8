// The workspace model library's core: the entity map a workspace document
// flattens into, the change records that travel between the store and the
// sync server, and the operations that compare, apply and renumber them.
//
// Everything here is a pure function over json::Value: no input or output,
// no shared state, callable from any thread. Malformed input never fails;
// each function documents what it skips or defaults.
#pragma once

#include "mivora/changes.h"
#include "mivora/entity_map.h"
#include "mivora/graph.h"
#include "mivora/order.h"
