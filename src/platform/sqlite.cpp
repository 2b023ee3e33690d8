/*
 * Wraps the SQLite C calls so that every failure comes back as an Error value built by error_of
 * from the connection's error state. Connections are opened through open_with, which turns on
 * extended result codes. Each Statement keeps the raw connection pointer, so its failures can read
 * that connection's code and message.
 */
#include "platform/sqlite.h"

namespace mivora::platform::sqlite {

// The connection's extended code is preferred. The returned code is used when there is no
// connection, or when the connection still reports SQLITE_OK. The primary code is the low byte of
// the extended code: an extended 2067 gives 2067 & 0xff = 19. Without a connection, the message is
// SQLite's generic text for the code.
Error error_of(sqlite3* connection, int code) {
  Error error;
  error.extended_code = connection ? sqlite3_extended_errcode(connection) : code;
  if (error.extended_code == SQLITE_OK) error.extended_code = code;
  error.primary_code = error.extended_code & 0xff;
  error.message = connection ? sqlite3_errmsg(connection) : sqlite3_errstr(code);
  return error;
}

Result<Connection, Error> Connection::open(const std::string& path) {
  constexpr int kFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI |
                         SQLITE_OPEN_NOMUTEX;
  return open_with(path, kFlags);
}

Result<Connection, Error> Connection::open_read_only(const std::string& path) {
  constexpr int kFlags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  return open_with(path, kFlags);
}

Result<Connection, Error> Connection::open_with(const std::string& path, int flags) {
  sqlite3* handle = nullptr;
  int code = sqlite3_open_v2(path.c_str(), &handle, flags, nullptr);
  if (code != SQLITE_OK) {
    // The error is built before closing, because sqlite3_open_v2 can hand back a handle even when
    // it fails, and that handle's message is gone once it is closed.
    Error error = error_of(handle, code);
    sqlite3_close_v2(handle);
    return err(std::move(error));
  }
  // From here on, calls on this connection return extended codes, so the returned code that
  // error_of falls back to is already the precise one.
  sqlite3_extended_result_codes(handle, 1);
  return ok(Connection(handle));
}

Result<void, Error> Connection::execute(const std::string& sql) {
  int code = sqlite3_exec(handle(), sql.c_str(), nullptr, nullptr, nullptr);
  if (code != SQLITE_OK) return err(error_of(handle(), code));
  return ok();
}

Result<void, Error> Connection::set_busy_timeout_ms(int milliseconds) {
  int code = sqlite3_busy_timeout(handle(), milliseconds);
  if (code != SQLITE_OK) return err(error_of(handle(), code));
  return ok();
}

Result<Statement, Error> Statement::prepare(const Connection& connection, std::string_view sql) {
  sqlite3_stmt* statement = nullptr;
  // Passing the length means the view need not be NUL-terminated. The tail pointer is null, so
  // only the first statement in `sql` is compiled and any text after it is ignored.
  int code = sqlite3_prepare_v2(connection.handle(), sql.data(), static_cast<int>(sql.size()),
                                &statement, nullptr);
  if (code != SQLITE_OK) return err(error_of(connection.handle(), code));
  return ok(Statement(connection.handle(), statement));
}

Result<void, Error> Statement::checked(int code) const {
  if (code == SQLITE_OK) return ok();
  return err(error_of(connection_, code));
}

Result<void, Error> Statement::bind_int64(int index, std::int64_t value) {
  return checked(sqlite3_bind_int64(statement_.get(), index, value));
}

Result<void, Error> Statement::bind_text(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes before returning, so `value` may be destroyed at
  // once, unlike with bind_text_in_place.
  return checked(sqlite3_bind_text64(statement_.get(), index, value.data(), value.size(),
                                     SQLITE_TRANSIENT, SQLITE_UTF8));
}

Result<void, Error> Statement::bind_text_in_place(int index, std::string_view value) {
  return checked(sqlite3_bind_text64(statement_.get(), index, value.data(), value.size(),
                                     SQLITE_STATIC, SQLITE_UTF8));
}

// Any code other than a row or done, busy included, becomes an Error.
Result<bool, Error> Statement::step() {
  int code = sqlite3_step(statement_.get());
  if (code == SQLITE_ROW) return ok(true);
  if (code == SQLITE_DONE) return ok(false);
  return err(error_of(connection_, code));
}

// A row is not treated as an error here; the true from step is dropped.
Result<void, Error> Statement::run() {
  auto stepped = step();
  if (!stepped) return err(stepped.error());
  return ok();
}

// Clearing the bindings after the reset makes any parameter that is not rebound read as NULL on
// the next run.
void Statement::reset() {
  sqlite3_reset(statement_.get());
  sqlite3_clear_bindings(statement_.get());
}

bool Statement::is_null(int column) const {
  return sqlite3_column_type(statement_.get(), column) == SQLITE_NULL;
}

bool Statement::is_integer(int column) const {
  return sqlite3_column_type(statement_.get(), column) == SQLITE_INTEGER;
}

std::int64_t Statement::column_int64(int column) const {
  return sqlite3_column_int64(statement_.get(), column);
}

double Statement::column_double(int column) const {
  return sqlite3_column_double(statement_.get(), column);
}

// SQL NULL gives an empty view. The bytes are counted after the text call, so the count matches
// the text form. The view lasts only until the next step or reset on this statement.
std::string_view Statement::column_text(int column) const {
  const unsigned char* text = sqlite3_column_text(statement_.get(), column);
  if (!text) return {};
  return {reinterpret_cast<const char*>(text),
          static_cast<std::size_t>(sqlite3_column_bytes(statement_.get(), column))};
}

}  // namespace mivora::platform::sqlite
