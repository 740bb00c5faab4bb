// Replaces the global operator new and delete by counting forwarders to malloc and free. The
// replacement is linked into a test program as soon as a test asks for heap_allocations().
#include "support/allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace permalith::testing {
namespace {

constinit std::atomic<std::size_t> allocations{0};

void* allocate(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

std::size_t heap_allocations() noexcept { return allocations.load(std::memory_order_relaxed); }

bool heap_allocations_counted() {
  // Called through volatile pointers, so that the calls are not inlined here and go where every
  // other caller's calls go.
  void* (*volatile single)(std::size_t) = &::operator new;
  void* (*volatile array)(std::size_t) = &::operator new[];
  void (*volatile release_single)(void*) noexcept = &::operator delete;
  void (*volatile release_array)(void*) noexcept = &::operator delete[];
  const std::size_t before = heap_allocations();
  release_single(single(1));
  release_array(array(1));
  return heap_allocations() == before + 2;
}

}  // namespace permalith::testing

void* operator new(std::size_t size) { return permalith::testing::allocate(size); }
void* operator new[](std::size_t size) { return permalith::testing::allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
