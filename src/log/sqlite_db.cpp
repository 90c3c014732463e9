/*
 * Wraps an SQLite connection, its statements and its transactions in owners that release them on
 * destruction and turn SQLite's error codes into LogError. Statements and transactions keep a
 * reference to their Db, so it must outlive them. A statement is bound, stepped until Step returns
 * false, and Reset before it is bound again.
 */
#include "log/sqlite_db.h"

#include <cmath>

namespace morvik::log {
namespace {

// A reader and the writer share the file; a lock held by the other for a moment is waited for
// this long before giving up.
constexpr int kBusyTimeoutMs = 5000;

}  // namespace

Db::Db(const std::filesystem::path& file, Access access) {
  const int flags = access == Access::kReadOnly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  // NOMUTEX leaves out SQLite's own lock on the connection, so two threads must not use one Db at
  // the same time.
  if (sqlite3_open_v2(file.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    // A failed open can still leave a handle. It holds the message, so the text is copied before
    // the close, and it is closed here because a throwing constructor runs no destructor.
    const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    throw LogError("cannot open the picture log " + file.string() + ": " + message);
  }
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  sqlite3_extended_result_codes(db_, 1);
}

Db::~Db() { sqlite3_close(db_); }

void Db::Exec(const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    // Copied so that SQLite's buffer can be freed before the throw.
    const std::string message = error ? error : sqlite3_errmsg(db_);
    sqlite3_free(error);
    throw LogError("picture log: " + message);
  }
}

void Db::Fail(const std::string& what) const { throw LogError("picture log: " + what + ": " + sqlite3_errmsg(db_)); }

Statement::Statement(const Db& db, const char* sql) : db_(db) {
  if (sqlite3_prepare_v2(db.Handle(), sql, -1, &stmt_, nullptr) != SQLITE_OK) db.Fail("cannot prepare a query");
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::Bind(int i, std::int64_t v) {
  if (sqlite3_bind_int64(stmt_, i, v) != SQLITE_OK) db_.Fail("bind");
  return *this;
}

Statement& Statement::Bind(int i, const std::string& v) {
  if (v.empty()) {
    if (sqlite3_bind_null(stmt_, i) != SQLITE_OK) db_.Fail("bind");
    return *this;
  }
  return BindText(i, v);
}

Statement& Statement::BindText(int i, const std::string& v) {
  // SQLITE_TRANSIENT makes SQLite take its own copy, so the caller's string may go before Step.
  if (sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT) != SQLITE_OK) db_.Fail("bind");
  return *this;
}

Statement& Statement::Bind(int i, const std::optional<double>& v) {
  // NaN and infinities are stored as NULL, like a value that was not measured.
  const int rc = v && std::isfinite(*v) ? sqlite3_bind_double(stmt_, i, *v) : sqlite3_bind_null(stmt_, i);
  if (rc != SQLITE_OK) db_.Fail("bind");
  return *this;
}

Statement& Statement::Bind(int i, const std::optional<int>& v) {
  const int rc = v ? sqlite3_bind_int64(stmt_, i, *v) : sqlite3_bind_null(stmt_, i);
  if (rc != SQLITE_OK) db_.Fail("bind");
  return *this;
}

bool Statement::Step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  db_.Fail("query");
}

void Statement::Reset() {
  // The reset alone would keep the old bindings, and a parameter left unbound next time would
  // reuse the previous row's value.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

std::int64_t Statement::Int(int column) const { return sqlite3_column_int64(stmt_, column); }

std::optional<std::int64_t> Statement::OptionalInt(int column) const {
  if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::nullopt;
  return sqlite3_column_int64(stmt_, column);
}

std::optional<double> Statement::OptionalReal(int column) const {
  if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::nullopt;
  return sqlite3_column_double(stmt_, column);
}

std::string Statement::Text(int column) const {
  const auto* text = sqlite3_column_text(stmt_, column);
  if (!text) return {};
  // The byte count is asked for after the text, since fetching the text may convert the value and
  // change its length.
  return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

// IMMEDIATE takes the write lock at the start, so a wait for another writer happens here and not
// halfway through the work.
Transaction::Transaction(Db& db) : db_(db) { db_.Exec("BEGIN IMMEDIATE"); }

Transaction::~Transaction() {
  // The result is ignored because a destructor must not throw.
  if (!done_) sqlite3_exec(db_.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::Commit() {
  db_.Exec("COMMIT");
  // Set only after COMMIT succeeded; if it throws, the destructor still rolls back.
  done_ = true;
}

}  // namespace morvik::log
