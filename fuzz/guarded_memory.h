// Host arrays between guard regions for the fuzz targets, each sized exactly, so that a read or a
// write past either end of an array is reported where it happens.
#pragma once

#include <sanitizer/asan_interface.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace permalith::fuzzing {

// Ends the run with the reason; libFuzzer keeps the input that led here.
[[noreturn]] inline void finding(const char* what, const char* where = "") {
  std::fprintf(stderr, "finding: %s %s\n", what, where);
  std::abort();
}

// Every array begins right after a guard region and the next guard follows it directly. The guards
// hold a fixed byte pattern and are poisoned for AddressSanitizer, and a write that slips through
// shows in the pattern. After the call every region that the call may not write is compared byte for
// byte with its content before the call.
class guarded_memory {
 public:
  static constexpr std::size_t capacity = 1 << 16;
  static constexpr std::size_t guard_size = 64;
  static constexpr unsigned char guard_byte = 0xE7;

  // Starts a new layout: nothing placed, nothing poisoned.
  void clear() noexcept {
    ASAN_UNPOISON_MEMORY_REGION(storage_, capacity);
    region_count_ = 0;
    cursor_ = 0;
  }

  // Room for count values of T, directly after a guard region and directly before the next one.
  template <class T>
  T* place(const char* name, std::size_t count) {
    const std::size_t start = aligned(cursor_ + guard_size);
    add(kind::guard, "guard", cursor_, start - cursor_);
    const std::size_t size = count * sizeof(T);
    if (start + size + 2 * guard_size > capacity) finding("layout does not fit the guarded memory");
    add(kind::array, name, start, size);
    cursor_ = start + size;
    return reinterpret_cast<T*>(storage_ + start);
  }

  // An array that holds a copy of count values.
  template <class T>
  T* place_copy(const char* name, const T* values, std::size_t count) {
    T* p = place<T>(name, count);
    std::memcpy(p, values, count * sizeof(T));
    return p;
  }

  // An array of count values whose every byte is fill.
  template <class T>
  T* place_filled(const char* name, std::size_t count, unsigned char fill) {
    T* p = place<T>(name, count);
    std::memset(p, fill, count * sizeof(T));
    return p;
  }

  // Bytes that the call may neither read nor write (the arguments that the task call does not use):
  // guarded and poisoned like the guards themselves.
  void* place_sealed(const char* name, std::size_t size) {
    const std::size_t start = aligned(cursor_ + guard_size);
    add(kind::guard, "guard", cursor_, start - cursor_);
    add(kind::sealed, name, start, size);
    cursor_ = start + size;
    return storage_ + start;
  }

  // Ends the layout with a last guard, fills and poisons the guards and keeps a copy of every byte.
  void arm() {
    const std::size_t end = aligned(cursor_ + guard_size);
    add(kind::guard, "guard", cursor_, end - cursor_);
    cursor_ = end;
    for (int i = 0; i < region_count_; ++i) {
      if (regions_[i].what != kind::array)
        std::memset(storage_ + regions_[i].offset, guard_byte, regions_[i].size);
      regions_[i].writable = false;
    }
    std::memcpy(before_, storage_, cursor_);
    for (int i = 0; i < region_count_; ++i) {
      if (regions_[i].what != kind::array)
        ASAN_POISON_MEMORY_REGION(storage_ + regions_[i].offset, regions_[i].size);
    }
  }

  // The call may change the array that begins at p.
  void allow_writes(const void* p) {
    for (int i = 0; i < region_count_; ++i) {
      if (regions_[i].what == kind::array && storage_ + regions_[i].offset == p) {
        regions_[i].writable = true;
        return;
      }
    }
    finding("no array begins at the address allowed to change");
  }

  // Lifts the poison; every region that may not change must hold its bytes from before the call.
  void check_unchanged() {
    ASAN_UNPOISON_MEMORY_REGION(storage_, capacity);
    for (int i = 0; i < region_count_; ++i) {
      const region& r = regions_[i];
      if (!r.writable && std::memcmp(storage_ + r.offset, before_ + r.offset, r.size) != 0) {
        finding("bytes changed that the call may not write:", r.name);
      }
    }
  }

  // The content of the array at p before the call.
  template <class T>
  const T* before(const T* p) const noexcept {
    return reinterpret_cast<const T*>(before_ + (reinterpret_cast<const unsigned char*>(p) - storage_));
  }

 private:
  enum class kind { guard, sealed, array };
  struct region {
    kind what;
    const char* name;
    std::size_t offset;
    std::size_t size;
    bool writable;
  };
  static constexpr int most_regions = 96;

  static std::size_t aligned(std::size_t offset) noexcept { return (offset + 7) / 8 * 8; }

  void add(kind what, const char* name, std::size_t offset, std::size_t size) {
    if (region_count_ == most_regions) finding("too many guarded regions");
    regions_[region_count_++] = {what, name, offset, size, false};
  }

  alignas(64) unsigned char storage_[capacity];
  alignas(64) unsigned char before_[capacity];
  region regions_[most_regions];
  int region_count_ = 0;
  std::size_t cursor_ = 0;
};

// Reads an input from the front, one field after another; past its end every byte reads as 0.
class input_reader {
 public:
  input_reader(const unsigned char* data, std::size_t size) noexcept : data_(data), size_(size) {}

  bool empty() const noexcept { return at_ >= size_; }
  unsigned char byte() noexcept { return at_ < size_ ? data_[at_++] : 0; }
  signed char signed_byte() noexcept { return static_cast<signed char>(byte()); }

  // The next sizeof(T) bytes as the bits of a T (little-endian, as the machine stores it).
  template <class T>
  T bits() noexcept {
    unsigned char b[sizeof(T)];
    for (unsigned char& c : b) c = byte();
    T value;
    std::memcpy(&value, b, sizeof value);
    return value;
  }

 private:
  const unsigned char* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace permalith::fuzzing
