#pragma once
// What the picture log does to its folder besides adding rows: adopting pictures a kill left
// unlogged, marking rows whose file went, and removing old pictures when asked to.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "log/picture_record.h"
#include "log/sqlite_db.h"

namespace morvik::log {

struct ReconcileCounts {
  int adopted = 0;      // PNGs of the folder added to the log
  int gone = 0;         // rows marked missing
  int back = 0;         // rows whose file is there again
};

// The picture a file name of the decoder's describes: "<stem>-<NN>-<mode>.png",
// "<YYYYMMDD-HHMMSS>-<mode>.png", either with "-<N>" before ".png" when the name was taken.
// nullopt for any other name (an operator's own file, which the log leaves alone).
struct NamedPicture {
  std::string mode;
  std::optional<std::int64_t> start_utc_ms;  // from a live name
};
std::optional<NamedPicture> ParsePictureName(const std::string& name, std::span<const std::string> mode_names);

// Width, height and bytes a pixel from a PNG's header; nullopt when the file is no whole PNG.
struct PngSize {
  int width = 0, height = 0;
};
std::optional<PngSize> ReadPngSize(const std::filesystem::path& file);

// Brings the log in line with the folder. `thumbnail` makes a thumbnail (returns its relative
// path, or "" when it cannot).
ReconcileCounts Reconcile(Db& db, const std::filesystem::path& folder, std::span<const std::string> mode_names,
                          const std::function<std::string(const std::string& png)>& thumbnail);

// Pictures started before now - keep_days (0: none), and those under kPartialShare complete
// started before now - keep_partial_days (0: none): their PNG and thumbnail first, then the row.
inline constexpr double kPartialShare = 0.95;
int RemoveOldPictures(Db& db, const std::filesystem::path& folder, int keep_days, int keep_partial_days,
                      std::int64_t now_utc_ms);

// A name the log may hold for a file in its folder: no folder part, no "..", not hidden.
bool IsPlainFileName(const std::string& name);

}  // namespace morvik::log
