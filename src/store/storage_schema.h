// The workspace database's schema: the first batch that Store::open runs on
// every connection. Every creation is "IF NOT EXISTS", so opening an existing
// database leaves its tables and rows as they are; the pragmas apply anew.
#pragma once

#include <cstdint>

namespace mivora::storage {

extern const char* const kSchemaSql;

// The header marker of a workspace database: its application_id names this
// program, its user_version the layout of its tables, so that a later
// layout knows what it migrates from and an older program refuses a newer
// file instead of writing into tables it does not know.
inline constexpr std::int64_t kApplicationId = 0x4D69766F;  // "Mivo"
inline constexpr std::int64_t kSchemaVersion = 1;

// The write-ahead log is cut back to this size once it was checkpointed, so
// one large save does not leave a log of its size behind for good.
inline constexpr std::int64_t kJournalSizeLimitBytes = 4 * 1'048'576;

}  // namespace mivora::storage
