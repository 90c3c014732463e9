#pragma once
// A saved picture's report as a row of the picture log.
#include "app/decode/decode_picture_output.h"
#include "log/picture_record.h"

namespace morvik::decode_app {

log::PictureRecord LogEntry(const PictureReport& report, const RecordingOutput& recording);

}  // namespace morvik::decode_app
