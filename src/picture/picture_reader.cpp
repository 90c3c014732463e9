#include "picture/picture_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vips/vips8>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "picture/vips_setup.h"

namespace morvik::picture {
namespace {

using vips::VImage;
using vips::VSource;

constexpr std::uint64_t kMinShrunkSide = 16;
constexpr std::size_t kHeadBytes = 16;  // enough for every signature below

enum class Format { kPng, kJpeg, kGif, kWebp, kTiff, kBmp, kUnknown };

bool StartsWith(std::span<const std::uint8_t> b, const char* magic, std::size_t n, std::size_t at = 0) {
  return b.size() >= at + n && std::memcmp(b.data() + at, magic, n) == 0;
}

// The format from the file's first bytes, never from its name.
Format Sniff(std::span<const std::uint8_t> b) {
  if (StartsWith(b, "\x89PNG\r\n\x1a\n", 8)) return Format::kPng;
  if (StartsWith(b, "\xff\xd8\xff", 3)) return Format::kJpeg;
  if (StartsWith(b, "GIF87a", 6) || StartsWith(b, "GIF89a", 6)) return Format::kGif;
  if (StartsWith(b, "RIFF", 4) && StartsWith(b, "WEBP", 4, 8)) return Format::kWebp;
  if (StartsWith(b, "II*\0", 4) || StartsWith(b, "MM\0*", 4) || StartsWith(b, "II+\0", 4) ||
      StartsWith(b, "MM\0+", 4))
    return Format::kTiff;
  if (StartsWith(b, "BM", 2)) return Format::kBmp;
  return Format::kUnknown;
}

// Where the picture's bytes are: a file, read by libvips as it decodes (never held whole), or
// bytes in memory.
struct Input {
  std::string name;
  std::string path;                     // empty: `bytes` holds the file
  std::span<const std::uint8_t> bytes;
  std::vector<std::uint8_t> held;       // a BMP file's bytes (its reader takes them whole)
};

// The loaders decode lazily: this reads the header only. `jpeg_shrink` asks the JPEG decoder
// for a picture 2, 4 or 8 times smaller (it drops DCT coefficients instead of decoding them).
VImage OpenPicture(Format format, const Input& in, int jpeg_shrink) {
  // Every loader stops at the first damaged or missing byte instead of filling in grey.
  auto options = [] { return VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL)->set("fail_on", VIPS_FAIL_ON_ERROR); };
  if (format == Format::kBmp) {
    // libvips reads BMP through ImageMagick's BMP reader (the first bytes were checked above).
    const std::span<const std::uint8_t> b = in.path.empty() ? in.bytes : std::span<const std::uint8_t>(in.held);
    VipsBlob* blob = vips_blob_new(nullptr, b.data(), b.size());
    std::unique_ptr<VipsBlob, void (*)(VipsBlob*)> hold(blob, [](VipsBlob* x) { vips_area_unref(VIPS_AREA(x)); });
    return VImage::magickload_buffer(blob, VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
  }
  const VSource source = in.path.empty() ? VSource::new_from_memory(in.bytes.data(), in.bytes.size())
                                         : VSource::new_from_file(in.path.c_str());
  switch (format) {
    case Format::kPng: return VImage::pngload_source(source, options());
    case Format::kJpeg: return VImage::jpegload_source(source, options()->set("shrink", jpeg_shrink));
    case Format::kGif: return VImage::gifload_source(source, options());
    case Format::kWebp: return VImage::webpload_source(source, options());
    case Format::kTiff: return VImage::tiffload_source(source, options());
    case Format::kBmp:
    case Format::kUnknown: break;
  }
  throw PictureError("not a picture format that can be read (PNG, JPEG, BMP, GIF, WebP, TIFF)");
}

int Orientation(const VImage& image) {
  if (image.get_typeof(VIPS_META_ORIENTATION) == 0) return 1;
  const int o = image.get_int(VIPS_META_ORIENTATION);
  return o >= 1 && o <= 8 ? o : 1;
}

// Any interpretation (CMYK with or without a profile, grey, 16-bit, palette, alpha) to 8-bit
// sRGB, with what is transparent laid on black.
VImage ToSrgb(VImage image) {
  if (image.interpretation() != VIPS_INTERPRETATION_sRGB || image.format() != VIPS_FORMAT_UCHAR)
    image = image.colourspace(VIPS_INTERPRETATION_sRGB);
  if (image.has_alpha())
    image = image.flatten(VImage::option()->set("background", std::vector<double>{0.0, 0.0, 0.0}));
  if (image.bands() > 3) image = image.extract_band(0, VImage::option()->set("n", 3));
  if (image.bands() == 1) image = image.bandjoin({image, image});
  if (image.format() != VIPS_FORMAT_UCHAR) image = image.cast(VIPS_FORMAT_UCHAR);
  return image;
}

std::string Describe(const std::string& name, const std::string& why) { return name + ": " + why; }

}  // namespace

namespace {
std::string SizeText(std::uint64_t bytes) {
  return bytes >= (1u << 20) ? std::to_string(bytes >> 20) + " MB" : std::to_string(bytes) + " bytes";
}
}  // namespace

namespace {
// Opened for reading without waiting: a FIFO (or a device) would block the open until a writer
// comes, and is refused instead, as anything that is not a regular file is.
std::unique_ptr<std::FILE, int (*)(std::FILE*)> OpenRegularFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw PictureError(Describe(path, std::string("cannot open (") + std::strerror(errno) + ")"));
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw PictureError(Describe(path, "not a file"));
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* f = ::fdopen(fd, "rb");
  if (!f) {
    ::close(fd);
    throw PictureError(Describe(path, std::string("cannot open (") + std::strerror(errno) + ")"));
  }
  return {f, std::fclose};
}
}  // namespace

std::vector<std::uint8_t> ReadFileBytes(const std::string& path, std::uint64_t max_bytes) {
  const auto f = OpenRegularFile(path);
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[1 << 16];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f.get())) > 0) {
    if (bytes.size() + n > max_bytes) throw PictureError(Describe(path, "file larger than " + SizeText(max_bytes)));
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  if (std::ferror(f.get())) throw PictureError(Describe(path, "read error"));
  return bytes;
}

namespace {

struct Size {
  int width, height;
};
// The output size for a picture of w x h (upright).
using SizeRule = std::function<Size(std::uint64_t w, std::uint64_t h)>;

Image Decode(Input& in, std::span<const std::uint8_t> head, const SizeRule& rule, const ReadLimits& limits) {
  EnsureVips();
  const std::string& name = in.name;
  if (head.empty()) throw PictureError(Describe(name, "empty file"));
  const Format format = Sniff(head);
  if (format == Format::kUnknown)
    throw PictureError(Describe(name, "not a picture format that can be read (PNG, JPEG, BMP, GIF, WebP, TIFF)"));
  if (format == Format::kBmp && !EnsureMagickModule())
    throw PictureError(Describe(name, "BMP pictures need libvips' ImageMagick module, which is missing"));
  if (format == Format::kBmp && !in.path.empty()) in.held = ReadFileBytes(in.path, limits.max_held_bytes);
  try {
    VImage image = OpenPicture(format, in, 1);
    const std::uint64_t w = static_cast<std::uint64_t>(image.width()), h = static_cast<std::uint64_t>(image.height());
    if (w * h > limits.max_pixels)
      throw PictureError(Describe(name, std::to_string(w) + " x " + std::to_string(h) + " pixels is more than the " +
                                            std::to_string(limits.max_pixels / 1'000'000) + "-megapixel limit"));
    // Orientations 5..8 turn the picture a quarter: it is fitted turned, then turned upright.
    const int orientation = Orientation(image);
    const bool quarter = orientation >= 5;
    const Size size = quarter ? rule(h, w) : rule(w, h);
    const int width = size.width, height = size.height;
    const double box_w = quarter ? height : width, box_h = quarter ? width : height;
    const double scale = std::min(box_w / static_cast<double>(w), box_h / static_cast<double>(h));
    if (format == Format::kJpeg) {
      // Shrink on load while at least twice the final size remains for the Lanczos filter, and
      // while both sides keep some pixels (libvips aborts on a side shrunk to nothing).
      int shrink = 1;
      while (shrink < 8 && scale * shrink * 2 <= 0.5 && std::min(w, h) / (2 * shrink) >= kMinShrunkSide) shrink *= 2;
      if (shrink > 1) image = OpenPicture(format, in, shrink);
    }
    image = ToSrgb(image);
    const double f = std::min(box_w / image.width(), box_h / image.height());
    image = image.resize(f, VImage::option()->set("kernel", VIPS_KERNEL_LANCZOS3));
    if (orientation != 1) image = image.autorot();
    image = image.gravity(VIPS_COMPASS_DIRECTION_CENTRE, width, height,
                          VImage::option()->set("extend", VIPS_EXTEND_BLACK));
    Image out(width, height, 3);
    std::size_t bytes_out = 0;
    void* memory = image.write_to_memory(&bytes_out);
    std::unique_ptr<void, void (*)(void*)> free_memory(memory, g_free);
    if (bytes_out != out.pixels.size()) throw PictureError(Describe(name, "unexpected picture layout after scaling"));
    std::memcpy(out.pixels.data(), memory, bytes_out);
    return out;
  } catch (const vips::VError& e) {
    vips_error_clear();
    throw PictureError(Describe(name, "cannot read the picture (" + FirstLine(e.what()) + ")"));
  }
}


// The first bytes of a file (its format's signature), after checking that it opens and is not
// too large.
std::vector<std::uint8_t> FileHead(const std::string& path, std::uint64_t max_bytes) {
  const auto f = OpenRegularFile(path);
  struct stat st {};
  fstat(fileno(f.get()), &st);
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes)
    throw PictureError(Describe(path, "file larger than " + SizeText(max_bytes)));
  std::vector<std::uint8_t> head(kHeadBytes);
  head.resize(std::fread(head.data(), 1, head.size(), f.get()));
  return head;
}

Image DecodeWith(const std::string& path, const SizeRule& rule, const ReadLimits& limits) {
  Input in{.name = path, .path = path, .bytes = {}, .held = {}};
  const std::vector<std::uint8_t> head = FileHead(path, limits.max_file_bytes);
  return Decode(in, head, rule, limits);
}

}  // namespace

Image DecodePictureFitted(std::span<const std::uint8_t> bytes, const std::string& name, int width, int height,
                          const ReadLimits& limits) {
  if (bytes.size() > limits.max_file_bytes)
    throw PictureError(Describe(name, "file larger than " + SizeText(limits.max_file_bytes)));
  Input in{.name = name, .path = {}, .bytes = bytes, .held = {}};
  return Decode(in, bytes, [&](std::uint64_t, std::uint64_t) { return Size{width, height}; }, limits);
}

Image ReadPictureFitted(const std::string& path, int width, int height, const ReadLimits& limits) {
  return DecodeWith(path, [&](std::uint64_t, std::uint64_t) { return Size{width, height}; }, limits);
}

Image ReadPictureToWidth(const std::string& path, int width, int max_height, const ReadLimits& limits) {
  const auto rule = [&](std::uint64_t w, std::uint64_t h) {
    const double rows = std::round(static_cast<double>(width) * static_cast<double>(h) / static_cast<double>(w));
    return Size{width, static_cast<int>(std::clamp(rows, 1.0, static_cast<double>(max_height)))};
  };
  return DecodeWith(path, rule, limits);
}

}  // namespace morvik::picture
