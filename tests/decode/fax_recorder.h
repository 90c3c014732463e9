/*
 * Keeps what a decode listener is told, one record per picture, for tests to look at afterwards. A
 * start opens a new record, and rows and the end go to the newest one or are dropped when none is
 * open yet.
 */
#pragma once
// Records what a fax decoder reports, rows kept as they came.
#include <cstdint>
#include <span>
#include <vector>

#include "decode/events.h"

namespace morvik::test {

struct FaxPictureRecord {
  decode::PictureStart start;
  decode::PictureEnd end;
  bool ended = false;
  std::vector<std::vector<std::uint8_t>> rows;
  bool rows_in_order = true;  // every row came once, final, in order
};

class FaxRecorder : public decode::DecodeListener {
 public:
  void PictureStarted(const decode::PictureStart& s) override {
    pictures.push_back({});
    pictures.back().start = s;
  }
  void LineReady(int row, std::span<const std::uint8_t> pixels, bool final) override {
    if (pictures.empty()) return;
    FaxPictureRecord& p = pictures.back();
    // The next row expected is the number held: row 5 after rows 0 to 2 clears the flag and leaves
    // 3 and 4 empty.
    if (row != static_cast<int>(p.rows.size()) || !final) p.rows_in_order = false;
    if (row >= static_cast<int>(p.rows.size())) p.rows.resize(static_cast<std::size_t>(row) + 1);
    p.rows[static_cast<std::size_t>(row)].assign(pixels.begin(), pixels.end());
  }
  void PictureEnded(const decode::PictureEnd& e) override {
    if (pictures.empty()) return;
    pictures.back().end = e;
    pictures.back().ended = true;
  }
  std::vector<FaxPictureRecord> pictures;
};

}  // namespace morvik::test
