// Byte-exact field types for records that live in files or on the wire.
// Every type here has alignment 1 and sizeof equal to its byte width, so a
// record built from them has sizeof equal to its byte layout and is copied
// in and out as bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace dz {

template <typename T, bool Big>
struct EndianInt {
  static_assert(std::is_integral_v<T>);
  unsigned char b[sizeof(T)];

  constexpr T get() const {
    using U = std::make_unsigned_t<T>;
    U v = 0;
    for (unsigned i = 0; i < sizeof(T); ++i) {
      unsigned idx = Big ? i : (sizeof(T) - 1 - i);
      v = static_cast<U>((v << 8) | b[idx]);
    }
    return static_cast<T>(v);
  }
  constexpr void set(T value) {
    using U = std::make_unsigned_t<T>;
    U v = static_cast<U>(value);
    for (unsigned i = 0; i < sizeof(T); ++i) {
      unsigned idx = Big ? (sizeof(T) - 1 - i) : i;
      b[idx] = static_cast<unsigned char>(v & 0xFF);
      v = static_cast<U>(v >> 8);
    }
  }
  constexpr operator T() const { return get(); }
  constexpr EndianInt& operator=(T value) {
    set(value);
    return *this;
  }
};

using u16le = EndianInt<uint16_t, false>;
using i16le = EndianInt<int16_t, false>;
using u32le = EndianInt<uint32_t, false>;
using i32le = EndianInt<int32_t, false>;
using u16be = EndianInt<uint16_t, true>;
using u32be = EndianInt<uint32_t, true>;

static_assert(sizeof(u16le) == 2 && alignof(u16le) == 1);
static_assert(sizeof(u32le) == 4 && alignof(u32le) == 1);
static_assert(std::is_trivially_copyable_v<u32le> && std::is_standard_layout_v<u32le>);

// Copy a byte record out of / into a buffer.
template <typename R>
inline void LoadRecord(R& r, const void* src) {
  static_assert(std::is_trivially_copyable_v<R> && alignof(R) == 1);
  std::memcpy(&r, src, sizeof(R));
}
template <typename R>
inline void StoreRecord(const R& r, void* dst) {
  static_assert(std::is_trivially_copyable_v<R> && alignof(R) == 1);
  std::memcpy(dst, &r, sizeof(R));
}

// The value of an endian field type (u16le, u32be, ...) read at p, any
// alignment.
template <typename Field>
inline auto ReadField(const void* p) {
  Field f;
  std::memcpy(&f, p, sizeof f);
  return f.get();
}

}  // namespace dz
