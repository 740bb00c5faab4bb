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

}  // namespace permalith::testing

void* operator new(std::size_t size) { return permalith::testing::allocate(size); }
void* operator new[](std::size_t size) { return permalith::testing::allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
