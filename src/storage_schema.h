// The workspace database's schema: the first batch that Store::open runs on
// every connection. Every creation is "IF NOT EXISTS", so opening an existing
// database leaves its tables and rows as they are; the pragmas apply anew.
#pragma once

namespace mivora::storage {

extern const char* const kSchemaSql;

}  // namespace mivora::storage
