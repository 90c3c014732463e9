// Build-time tool: turns two PSF console fonts (8x16 and 8x8) into C++ glyph tables.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// ReadPsf fills both fields together, and Emit relies on glyphs holding 256 * height bytes.
struct Psf {
  std::vector<std::uint8_t> glyphs;  // 256 glyphs, `height` bytes each, indexed by Latin-1 code
  unsigned height = 0;
};

// Reorders the font's glyphs by the Unicode table that follows them, so that glyph c is the
// one drawn for the Latin-1 character c. Characters the font lacks stay blank.
void RemapByUnicode(const std::vector<std::uint8_t>& font_glyphs, unsigned count, const std::uint8_t* table,
                    const std::uint8_t* table_end, bool utf8, Psf& out) {
  // The zero fill is what leaves missing characters blank. The caller must have set out.height
  // already, since it sizes this table and every copy below.
  out.glyphs.assign(256u * out.height, 0);
  // The first glyph that claims a code keeps it; later glyphs listing the same code are ignored.
  std::vector<bool> have(256, false);
  const std::uint8_t* p = table;
  for (unsigned g = 0; g < count && p < table_end; ++g) {
    // Once a sequence marker is seen, the remaining entries of this glyph describe combinations
    // rather than single characters, so they are read but not mapped. The flag starts afresh for
    // each glyph.
    bool in_sequence = false;
    while (p < table_end) {
      unsigned cp;
      if (!utf8) {
        if (p + 1 >= table_end) { p = table_end; break; }
        cp = unsigned(p[0]) | unsigned(p[1]) << 8;
        p += 2;
        if (cp == 0xFFFF) break;
        if (cp == 0xFFFE) { in_sequence = true; continue; }
      } else {
        // Neither FF nor FE can occur in UTF-8 text, so they serve as end-of-glyph and
        // start-of-sequence markers.
        if (*p == 0xFF) { ++p; break; }
        if (*p == 0xFE) { ++p; in_sequence = true; continue; }
        unsigned c = *p++;
        // The lead byte gives the number of continuation bytes and the mask for its own bits. For
        // C3 A9, extra is 1, C3 & 1F gives 3, and 3 << 6 | 29h gives E9h.
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        cp = extra ? c & (0x3F >> extra) : c;
        while (extra-- > 0 && p < table_end) cp = cp << 6 | (*p++ & 0x3F);
      }
      if (!in_sequence && cp < 256 && !have[cp] && g < font_glyphs.size() / out.height) {
        have[cp] = true;
        for (unsigned r = 0; r < out.height; ++r) out.glyphs[cp * out.height + r] = font_glyphs[g * out.height + r];
      }
    }
  }
}

// Reads a file whole; a name ending in .gz is read through gzip.
std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::vector<std::uint8_t> data;
  if (path.size() > 3 && path.compare(path.size() - 3, 3, ".gz") == 0) {
    const std::string command = "gzip -dc '" + path + "'";
    std::FILE* p = popen(command.c_str(), "r");
    if (!p) return data;
    std::uint8_t chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, p)) > 0) data.insert(data.end(), chunk, chunk + n);
    pclose(p);
    return data;
  }
  // A file that cannot be opened gives an empty vector, which ReadPsf turns down through its size
  // checks.
  std::ifstream in(path, std::ios::binary);
  data.assign(std::istreambuf_iterator<char>(in), {});
  return data;
}

bool ReadPsf(const char* path, Psf& out) {
  std::vector<std::uint8_t> data = ReadFile(path);
  if (data.size() >= 4 && data[0] == 0x36 && data[1] == 0x04) {  // PSF1
    out.height = data[3];
    const unsigned count = (data[2] & 0x01) ? 512 : 256;
    // With 256 glyphs of 16 bytes this is 4 + 4096 = 4100, which is also where the Unicode table
    // starts if there is one.
    const std::size_t need = 4 + std::size_t(count) * out.height;
    if (data.size() < need) return false;
    std::vector<std::uint8_t> glyphs(data.begin() + 4, data.begin() + need);
    if (data[2] & 0x02) {
      RemapByUnicode(glyphs, count, data.data() + need, data.data() + data.size(), false, out);
    } else {
      // Without a table, glyph positions are taken as character codes, and a 512-glyph font is cut
      // to its first 256.
      glyphs.resize(256u * out.height);
      out.glyphs = glyphs;
    }
    return true;
  }
  if (data.size() >= 32 && data[0] == 0x72 && data[1] == 0xb5 && data[2] == 0x4a && data[3] == 0x86) {  // PSF2
    // Reads a little-endian 32-bit field; the 32-byte minimum above covers the last one, at offset
    // 28.
    auto word = [&](std::size_t at) {
      return unsigned(data[at]) | unsigned(data[at + 1]) << 8 | unsigned(data[at + 2]) << 16 |
             unsigned(data[at + 3]) << 24;
    };
    const unsigned header = word(8), count = word(16), bytes_per_glyph = word(20), height = word(24),
                   width = word(28);
    // At width 8 a row is one byte, so a glyph must take exactly height bytes.
    if (width != 8 || count < 256 || bytes_per_glyph != height) return false;
    out.height = height;
    const std::size_t end = header + std::size_t(count) * height;
    if (data.size() < end) return false;
    std::vector<std::uint8_t> glyphs(data.begin() + header, data.begin() + end);
    if (word(12) & 0x01) {
      RemapByUnicode(glyphs, count, data.data() + end, data.data() + data.size(), true, out);
    } else {
      glyphs.resize(256u * height);
      out.glyphs = glyphs;
    }
    return true;
  }
  return false;
}

void Emit(std::FILE* f, const char* name, const Psf& psf) {
  // A namespace-scope const has internal linkage by default; extern lets other source files link
  // to the table.
  std::fprintf(f, "extern const unsigned char %s[256][%u] = {\n", name, psf.height);
  for (unsigned g = 0; g < 256; ++g) {
    std::fprintf(f, "  {");
    for (unsigned r = 0; r < psf.height; ++r) std::fprintf(f, "%s0x%02x", r ? "," : "", psf.glyphs[g * psf.height + r]);
    std::fprintf(f, "},\n");
  }
  std::fprintf(f, "};\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: embed_psf FONT8x16.psf[.gz] FONT8x8.psf[.gz] OUT.cpp\n");
    return 2;
  }
  Psf tall, small;
  if (!ReadPsf(argv[1], tall) || tall.height != 16) {
    std::fprintf(stderr, "embed_psf: %s is not an 8x16 PSF font\n", argv[1]);
    return 1;
  }
  if (!ReadPsf(argv[2], small) || small.height != 8) {
    std::fprintf(stderr, "embed_psf: %s is not an 8x8 PSF font\n", argv[2]);
    return 1;
  }
  // Opened only after both fonts have passed, so a bad font leaves an existing output file
  // untouched.
  std::FILE* f = std::fopen(argv[3], "w");
  if (!f) return 1;
  std::fprintf(f, "// Generated from the console fonts at build time.\nnamespace morvik {\n");
  Emit(f, "kFont8x16", tall);
  Emit(f, "kFont8x8", small);
  std::fprintf(f, "}  // namespace morvik\n");
  // Closing flushes buffered output, so a failure there also gives exit status 1.
  return std::fclose(f) == 0 ? 0 : 1;
}
