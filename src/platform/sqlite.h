// A thin layer over the SQLite C interface: a connection, prepared statements
// with bound parameters, and the error SQLite reported. Values reach SQL only
// as bound parameters; SQL text is always the program's own.
//
// A Connection is not thread-safe (it is opened without SQLite's own mutex):
// its owner serialises all use. Statements belong to their connection and
// must be destroyed before it.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <mivora/result.h>

namespace mivora::platform::sqlite {

struct Error {
  int primary_code = SQLITE_ERROR;
  int extended_code = SQLITE_ERROR;
  std::string message;
};

class Connection {
 public:
  // Opens read-write, creating the file, with URI names and no SQLite mutex.
  static Result<Connection, Error> open(const std::string& path);
  // Opens an existing database for reading only, with no SQLite mutex.
  static Result<Connection, Error> open_read_only(const std::string& path);

  Connection(Connection&&) noexcept = default;
  Connection& operator=(Connection&&) noexcept = default;

  sqlite3* handle() const { return handle_.get(); }
  // Runs a batch of the program's own statements.
  Result<void, Error> execute(const std::string& sql);
  Result<void, Error> set_busy_timeout_ms(int milliseconds);

 private:
  struct Closer {
    void operator()(sqlite3* handle) const { sqlite3_close_v2(handle); }
  };
  explicit Connection(sqlite3* handle) : handle_(handle) {}
  static Result<Connection, Error> open_with(const std::string& path, int flags);
  std::unique_ptr<sqlite3, Closer> handle_;
};

class Statement {
 public:
  static Result<Statement, Error> prepare(const Connection& connection, std::string_view sql);

  Statement(Statement&&) noexcept = default;
  Statement& operator=(Statement&&) noexcept = default;

  // Parameters count from 1, as in SQL.
  Result<void, Error> bind_int64(int index, std::int64_t value);
  Result<void, Error> bind_text(int index, std::string_view value);
  // Binds without copying: SQLite reads `value` where it lies, so it must
  // stay alive and unchanged until the statement is finalised or rebound.
  Result<void, Error> bind_text_in_place(int index, std::string_view value);

  // True while a row is available, false when the statement is done.
  Result<bool, Error> step();
  // Steps a statement that yields no rows.
  Result<void, Error> run();
  void reset();

  // Columns count from 0.
  bool is_null(int column) const;
  bool is_integer(int column) const;
  std::int64_t column_int64(int column) const;
  double column_double(int column) const;
  std::string_view column_text(int column) const;

 private:
  struct Finalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
  };
  Statement(sqlite3* connection, sqlite3_stmt* statement)
      : connection_(connection), statement_(statement) {}
  Result<void, Error> checked(int code) const;

  sqlite3* connection_;
  std::unique_ptr<sqlite3_stmt, Finalizer> statement_;
};

Error error_of(sqlite3* connection, int code);

}  // namespace mivora::platform::sqlite
