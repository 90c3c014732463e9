#pragma once
// A thin owner of one SQLite connection and its prepared statements, used only inside src/log.
// Every failure throws LogError carrying SQLite's message.
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace morvik::log {

class LogError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Db {
 public:
  enum class Access { kReadWrite, kReadOnly };
  Db(const std::filesystem::path& file, Access access);
  ~Db();
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  void Exec(const char* sql);
  sqlite3* Handle() const { return db_; }
  [[noreturn]] void Fail(const std::string& what) const;

 private:
  sqlite3* db_ = nullptr;
};

class Statement {
 public:
  Statement(const Db& db, const char* sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Binds are 1-based, as SQLite counts.
  Statement& Bind(int i, std::int64_t v);
  Statement& Bind(int i, const std::string& v);  // an empty text binds NULL
  Statement& Bind(int i, const std::optional<double>& v);
  Statement& Bind(int i, const std::optional<int>& v);
  Statement& BindText(int i, const std::string& v);  // empty stays ''
  // True while a row is there to read.
  bool Step();
  void Reset();

  std::int64_t Int(int column) const;
  std::optional<std::int64_t> OptionalInt(int column) const;
  std::optional<double> OptionalReal(int column) const;
  std::string Text(int column) const;  // NULL reads as ""

 private:
  const Db& db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// BEGIN IMMEDIATE ... COMMIT, rolled back when left by an exception.
class Transaction {
 public:
  explicit Transaction(Db& db);
  ~Transaction();
  void Commit();

 private:
  Db& db_;
  bool done_ = false;
};

}  // namespace morvik::log
