#pragma once
// The picture log's schema, its version and its upgrades, and how a PictureRecord maps onto a
// row. Readers and the writer share the column list from here.
#include "log/picture_record.h"
#include "log/sqlite_db.h"

namespace morvik::log {

// The version this program writes, kept in the file's user_version.
inline constexpr int kSchemaVersion = 1;

// Brings an empty or older log up to kSchemaVersion in one transaction (WAL journal set on
// the way). Throws LogError for a log written by a newer program, which is left untouched.
void UpgradeSchema(Db& db);
// The log's version as stored; 0 for a new file.
int StoredSchemaVersion(const Db& db);

// The columns every SELECT of whole records lists, in ReadRecord's order.
inline constexpr const char* kRecordColumns =
    "id, source, recording, idx, mode, vis, start_utc, end_utc, start_s, end_s, width, height, lines, "
    "complete, clock_ppm, offset_hz, snr_db, levels, fskid, ioc, lpm, png, thumb, missing";
PictureRecord ReadRecord(const Statement& row);

// Inserts `record` (its id ignored), or updates the row already holding its file; returns the
// row's id. Call inside a transaction.
std::int64_t InsertRecord(Db& db, const PictureRecord& record);

}  // namespace morvik::log
