// Makes one large allocation fail with std::bad_alloc, as it does when the
// process runs into a memory limit, to show what the code under test does
// when memory runs out in the middle of its work. Applies to the calling
// thread only, so servers running in the same test process are not touched.
#pragma once

#include <cstddef>

namespace zarner::test {

// While alive, the first allocation through operator new of at least
// `min_bytes` on this thread throws std::bad_alloc (once).
class FailingAllocation {
 public:
  explicit FailingAllocation(std::size_t min_bytes);
  ~FailingAllocation();
  FailingAllocation(const FailingAllocation&) = delete;
  FailingAllocation& operator=(const FailingAllocation&) = delete;

  // True once the allocation has been refused.
  bool refused() const;
};

}  // namespace zarner::test
