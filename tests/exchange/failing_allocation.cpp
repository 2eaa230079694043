// The replaced global operator new and delete behind FailingAllocation: plain
// malloc and free, with a per-thread trigger that refuses one allocation.
#include "failing_allocation.h"

#include <cstdlib>
#include <new>

namespace zarner::test {
namespace {

thread_local std::size_t refuse_from = 0;  // 0: nothing is refused
thread_local bool refused_one = false;

void* allocate(std::size_t size) {
  if (refuse_from != 0 && size >= refuse_from) {
    refuse_from = 0;
    refused_one = true;
    return nullptr;
  }
  return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

FailingAllocation::FailingAllocation(std::size_t min_bytes) {
  refuse_from = min_bytes;
  refused_one = false;
}

FailingAllocation::~FailingAllocation() { refuse_from = 0; }

bool FailingAllocation::refused() const { return refused_one; }

}  // namespace zarner::test

// The array forms and the aligned forms are left to the runtime; its array
// forms call these, so both stay paired.
void* operator new(std::size_t size) {
  void* memory = zarner::test::allocate(size);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return zarner::test::allocate(size); }

void operator delete(void* memory) noexcept { std::free(memory); }

void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
