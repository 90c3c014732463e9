#pragma once
// A decoder's state folded into 128 bits (XXH3), for telling whether two decoders of one stream
// are in the same state at the same sample: from there on they give the same events. Values are
// taken bit for bit (so 0.0 and -0.0 differ), containers with their sizes.
#include <xxhash.h>

#include <algorithm>
#include <array>
#include <complex>
#include <cstdint>
#include <deque>
#include <optional>
#include <type_traits>
#include <vector>

namespace morvik::decode {

class StateHash {
 public:
  struct Digest {
    std::uint64_t low = 0, high = 0;
    bool operator==(const Digest&) const = default;
  };

  StateHash() : state_(XXH3_createState()) { XXH3_128bits_reset(state_); }
  ~StateHash() { XXH3_freeState(state_); }
  StateHash(const StateHash&) = delete;
  StateHash& operator=(const StateHash&) = delete;

  // Numbers, enums and complex numbers; anything else (structs with padding) field by field.
  template <typename T>
    requires(std::is_arithmetic_v<T> || std::is_enum_v<T>)
  void Add(T v) { Bytes(&v, sizeof v); }
  template <typename T>
  void Add(const std::complex<T>& v) {
    Add(v.real());
    Add(v.imag());
  }
  // Pointers are taken as addresses: only for pointers into tables the decoders share.
  template <typename T>
  void Add(const T* p) { Add(reinterpret_cast<std::uintptr_t>(p)); }
  template <typename T>
  void Add(const std::vector<T>& v) {
    Add(v.size());
    if constexpr (std::is_arithmetic_v<T>) Bytes(v.data(), v.size() * sizeof(T));
    else for (const T& x : v) Add(x);
  }
  template <typename T, std::size_t N>
  void Add(const std::array<T, N>& v) {
    for (const T& x : v) Add(x);
  }
  template <typename T>
  void Add(const std::deque<T>& v) {
    Add(v.size());
    for (const T& x : v) Add(x);
  }
  template <typename T>
  void Add(const std::optional<T>& v) {
    Add(v.has_value());
    if (v) Add(*v);
  }
  template <typename A, typename B>
  void Add(const std::pair<A, B>& v) {
    Add(v.first);
    Add(v.second);
  }
  template <typename T, typename... More>
  void Add(const T& first, const More&... more) {
    Add(first);
    (Add(more), ...);
  }
  void Bytes(const void* data, std::size_t size) { XXH3_128bits_update(state_, data, size); }

  Digest Value() const {
    const XXH128_hash_t h = XXH3_128bits_digest(state_);
    return {h.low64, h.high64};
  }

 private:
  XXH3_state_t* state_;
};

// The state of a ring of samples (the positions [end - size, end) it holds) by the digests of its
// whole chunks, each worked out once while it is held: a ring compared many times costs its data
// once, not once a comparison. `span(hash, from, to)` adds positions [from, to) to a hash, each
// position on its own (nothing that depends on the position before the span's first); a span
// lies within one chunk (`size` is a multiple of kChunk), so within one run of the ring's slots.
class RingDigests {
 public:
  static constexpr int kChunkBits = 12;
  static constexpr std::int64_t kChunk = std::int64_t{1} << kChunkBits;

  explicit RingDigests(std::int64_t size) : tags_(static_cast<std::size_t>(size / kChunk) + 1, -1), digests_(tags_.size()) {}

  // The ring was emptied: its chunks' digests no longer hold.
  void Forget() { std::fill(tags_.begin(), tags_.end(), -1); }

  template <typename Span>
  void Add(StateHash& h, std::int64_t end, std::int64_t size, const Span& span) const {
    const std::int64_t first = end - size;
    const std::int64_t whole_from = FloorChunk(first + kChunk - 1), whole_to = FloorChunk(end);
    h.Add(end);
    span(h, first, whole_from * kChunk);
    for (std::int64_t c = whole_from; c < whole_to; ++c) {
      const auto slot = static_cast<std::size_t>(c % static_cast<std::int64_t>(tags_.size()));
      if (tags_[slot] != c) {
        StateHash chunk;
        span(chunk, c * kChunk, (c + 1) * kChunk);
        tags_[slot] = c;
        digests_[slot] = chunk.Value();
      }
      h.Add(digests_[slot].low, digests_[slot].high);
    }
    span(h, whole_to * kChunk, end);
  }

 private:
  static std::int64_t FloorChunk(std::int64_t n) { return n >= 0 ? n / kChunk : -((-n + kChunk - 1) / kChunk); }
  mutable std::vector<std::int64_t> tags_;
  mutable std::vector<StateHash::Digest> digests_;
};

}  // namespace morvik::decode
