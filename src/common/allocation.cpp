// Every operator new and delete over malloc and free. The runtime's nothrow
// new calls the throwing one and catches, and a throw takes memory of its
// own: when memory was short at start-up the runtime has no reserve for it,
// and a failed allocation aborted the program. Here the nothrow forms
// return null straight away, and the throwing forms, which may not, end the
// run with the out-of-memory message: no result can be carried up from
// inside a string or a vector.
#include "common/allocation.h"

#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <new>

#include "common/output_stream.h"

void ReportOutOfMemory() { WriteAll(STDOUT_FILENO, "Out of memory\r\n", 15); }

namespace {

// Returns size bytes (at least one), or nullptr when they are not to be had.
void* Allocate(std::size_t size) { return std::malloc(size == 0 ? 1 : size); }

// Returns size bytes (at least one) aligned to alignment, or nullptr.
void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
  auto bytes = static_cast<std::size_t>(alignment);
  if (bytes < sizeof(void*)) bytes = sizeof(void*);
  void* memory = nullptr;
  return posix_memalign(&memory, bytes, size == 0 ? 1 : size) == 0 ? memory : nullptr;
}

// Returns memory unless it is null; then ends the program with exit status
// 1, as the median buffers' failure does, without running anything that
// might want memory again.
void* TakeOrEnd(void* memory) {
  if (memory != nullptr) return memory;
  ReportOutOfMemory();
  _exit(1);
}

}  // namespace

// Each returns the memory asked for, or ends the program.
void* operator new(std::size_t size) { return TakeOrEnd(Allocate(size)); }
void* operator new[](std::size_t size) { return TakeOrEnd(Allocate(size)); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  return TakeOrEnd(AllocateAligned(size, alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return TakeOrEnd(AllocateAligned(size, alignment));
}

// Each returns the memory asked for, or nullptr.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment,
                   const std::nothrow_t&) noexcept {
  return AllocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment,
                     const std::nothrow_t&) noexcept {
  return AllocateAligned(size, alignment);
}

// Each gives memory from any of the above back. No result.
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept {
  std::free(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(memory);
}
