// The plain excerpt of a material search hit, as an auxiliary function of
// the full-text engine: excerpt(material_search) gives, row for row, the text
// of snippet(material_search,-1,'','','…',18): the same window of the same
// column, chosen by the same scores, with "…" where text is left out.
//
// The built-in function tokenises every column of every row it is called on
// twice over, unindexed ones included, which costs a ten-hit search as much
// as its ranked query. Without highlight markers the excerpt is one stretch
// of the column's text, so this one tokenises only the columns that hold a
// match, and each only as far as the scores and the stretch's ends need.
#pragma once

#include <mivora/result.h>

#include "platform/sqlite.h"

namespace mivora::search {

// The function's SQL name; it takes the table as its only argument.
inline constexpr const char* kExcerptFunction = "excerpt";

// Registers the function on the connection's full-text engine. Calling it
// again replaces the earlier registration.
Result<void, platform::sqlite::Error> register_excerpt(
    const platform::sqlite::Connection& connection);

}  // namespace mivora::search
