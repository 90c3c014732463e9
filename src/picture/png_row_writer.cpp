#include "picture/png_row_writer.h"

#include <fcntl.h>
#include <png.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <utility>

namespace morvik::picture {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTemporaryPattern = ".morvik-XXXXXX.png.part";
constexpr int kTemporarySuffixLength = 9;  // ".png.part"
// Pictures from the air are noisy photographs and charts with long flat runs: light deflate
// with the adaptive row filters keeps files small at a small fraction of the default's time.
constexpr int kCompressionLevel = 3;
constexpr int kMaxSuffix = 100000;

std::string SystemError(int error) { return std::strerror(error); }

// The process's file-creation mask, read without changing it (umask() would, for a moment, for
// every thread); 022 where the kernel does not say.
mode_t CreationMask() {
  static const mode_t mask = [] {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    unsigned value = 022;
    if (f) {
      char line[256];
      while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "Umask: %o", &value) == 1) break;
      std::fclose(f);
    }
    return static_cast<mode_t>(value);
  }();
  return mask;
}

}  // namespace

// libpng's state; its errors come back through error_message and a longjmp to the caller.
struct PngRowWriter::Png {
  std::FILE* file = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::string error_message;

  static void OnError(png_structp png, png_const_charp message) {
    auto* self = static_cast<Png*>(png_get_error_ptr(png));
    // A failed write leaves the reason in errno; libpng's own text is only "Write Error".
    self->error_message = errno != 0 ? SystemError(errno) : std::string(message);
    png_longjmp(png, 1);
  }
  static void OnWarning(png_structp, png_const_charp) {}

  ~Png() {
    if (png) png_destroy_write_struct(&png, &info);
    if (file) std::fclose(file);
  }
};

PngRowWriter::PngRowWriter(const fs::path& folder, int width, int height, int channels)
    : folder_(folder), width_(width), height_(height), channels_(channels), png_(std::make_unique<Png>()) {
  if (width < 1 || height < 1 || (channels != 1 && channels != 3))
    throw PictureWriteError("a picture of " + std::to_string(width) + " x " + std::to_string(height) + " pixels of " +
                            std::to_string(channels) + " bytes cannot be written");
  std::string pattern = (folder / kTemporaryPattern).string();
  const int fd = mkstemps(pattern.data(), kTemporarySuffixLength);
  if (fd < 0) throw PictureWriteError("cannot write into " + folder.string() + ": " + SystemError(errno));
  temporary_ = pattern;
  // The temporary is made private; the picture gets the permissions any new file would.
  fchmod(fd, 0666 & ~CreationMask());
  png_->file = fdopen(fd, "wb");
  if (!png_->file) {
    const int error = errno;
    ::close(fd);
    Fail(SystemError(error));
  }
  png_->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, png_.get(), &Png::OnError, &Png::OnWarning);
  if (png_->png) png_->info = png_create_info_struct(png_->png);
  if (!png_->png || !png_->info) Fail("out of memory");
  errno = 0;
  if (setjmp(png_jmpbuf(png_->png))) Fail(png_->error_message);
  png_init_io(png_->png, png_->file);
  png_set_IHDR(png_->png, png_->info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png_->png, kCompressionLevel);
  png_write_info(png_->png, png_->info);
}

PngRowWriter::~PngRowWriter() { Abort(); }

// `what` by value: it may be the message held in png_, which Abort destroys.
void PngRowWriter::Fail(std::string what) {
  Abort();
  throw PictureWriteError("cannot write a picture into " + folder_.string() + ": " + what);
}

void PngRowWriter::WriteRow(std::span<const std::uint8_t> pixels) {
  if (!png_) throw PictureWriteError("the picture has already been closed");
  if (pixels.size() != static_cast<std::size_t>(width_) * channels_ || rows_written_ >= height_)
    throw PictureWriteError("a row that does not fit the picture");
  errno = 0;
  if (setjmp(png_jmpbuf(png_->png))) Fail(png_->error_message);
  png_write_row(png_->png, pixels.data());
  ++rows_written_;
}

void PngRowWriter::AddText(const std::string& key, const std::string& text) {
  const auto clean = [](const std::string& in, std::size_t longest, bool key_chars) {
    std::string out;
    for (char c : in) {
      const auto u = static_cast<unsigned char>(c);
      if (u == 0 || (key_chars && (u < 0x20 || (u > 0x7e && u < 0xa1)))) continue;
      if (out.size() < longest) out += c;
    }
    return out;
  };
  std::string k = clean(key, 79, true);
  if (!k.empty()) texts_.emplace_back(std::move(k), clean(text, 4096, false));
}

fs::path PngRowWriter::Finish(const std::string& name) {
  if (!png_) throw PictureWriteError("the picture has already been closed");
  if (rows_written_ != height_) Fail("only " + std::to_string(rows_written_) + " of its rows came");
  errno = 0;
  if (setjmp(png_jmpbuf(png_->png))) Fail(png_->error_message);
  if (!texts_.empty()) {
    std::vector<png_text> chunks(texts_.size());
    for (std::size_t i = 0; i < texts_.size(); ++i) {
      chunks[i].compression = PNG_TEXT_COMPRESSION_NONE;
      chunks[i].key = texts_[i].first.data();
      chunks[i].text = texts_[i].second.data();
      chunks[i].text_length = texts_[i].second.size();
    }
    png_set_text(png_->png, png_->info, chunks.data(), static_cast<int>(chunks.size()));
  }
  png_write_end(png_->png, png_->info);
  png_destroy_write_struct(&png_->png, &png_->info);
  // A full disk may show only when the last buffered bytes go out, or at the flush to the disk.
  std::FILE* file = std::exchange(png_->file, nullptr);
  bool ok = std::fflush(file) == 0 && fsync(fileno(file)) == 0;
  const int error = errno;
  ok = (std::fclose(file) == 0) && ok;
  if (!ok) Fail(SystemError(error != 0 ? error : errno));
  png_.reset();
  try {
    fs::path final_path = RenameWithoutReplacing(temporary_, folder_, name);
    temporary_.clear();
    return final_path;
  } catch (const PictureWriteError&) {
    Abort();
    throw;
  }
}

void PngRowWriter::Abort() {
  png_.reset();
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    temporary_.clear();
  }
}

fs::path RenameWithoutReplacing(const fs::path& from, const fs::path& folder, const std::string& name) {
  const fs::path base(name);
  const std::string stem = base.stem().string(), ext = base.extension().string();
  for (int n = 1; n < kMaxSuffix; ++n) {
    const fs::path to = folder / (n == 1 ? name : stem + "-" + std::to_string(n) + ext);
    // Where the file system has it, an atomic rename that refuses to replace; else a hard link
    // (which refuses the same way) and the temporary removed.
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return to;
    if (errno == EEXIST) continue;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
      throw PictureWriteError("cannot name " + to.string() + ": " + SystemError(errno));
    if (::link(from.c_str(), to.c_str()) == 0) {
      ::unlink(from.c_str());
      return to;
    }
    if (errno == EEXIST) continue;
    throw PictureWriteError("cannot name " + to.string() + ": " + SystemError(errno));
  }
  throw PictureWriteError("cannot name " + (folder / name).string() + ": every suffix is taken");
}

}  // namespace morvik::picture
