// Memory handed from one thread to another in bulk: the import's sessions, made by the
// workers that read a log and taken by the thread that merges them, and its entries, put in
// blocks by that thread and written to the file by another. Written with plain stores, such
// memory is slow on machines whose processors share no cache: the line that the other
// thread read last must first be fetched back, and every store behind the one that waits
// for it waits too. The copy here stores around the caches instead.
#ifndef KLOV_PLATFORM_HANDOVER_H_
#define KLOV_PLATFORM_HANDOVER_H_

#include <cstddef>
#include <new>
#include <utility>
#include <vector>

namespace klov {

// The alignment of memory copied into with CopyForHandover: one cache line.
constexpr std::size_t kHandoverAlign = 64;

// Copies count bytes to `to`, which is kHandoverAlign-aligned, around the caches where the
// processor can (whole 16-byte pieces; the rest plainly).
void CopyForHandover(void* to, const void* from, std::size_t count);
// Makes the copies visible to the thread that the memory is handed to next: called after
// the last copy, before the hand-over.
void FinishHandover();

// An allocator of memory aligned for CopyForHandover, whose elements a resize leaves
// unset: plain stores of zeros there first would cost what the copy saves.
template <typename T>
struct HandoverAllocator {
  using value_type = T;
  HandoverAllocator() = default;
  template <typename U>
  explicit HandoverAllocator(const HandoverAllocator<U>&) {}
  T* allocate(std::size_t n) {
    return static_cast<T*>(::operator new (n * sizeof(T), std::align_val_t{kHandoverAlign}));
  }
  void deallocate(T* p, std::size_t) { ::operator delete (p, std::align_val_t{kHandoverAlign}); }
  template <typename U>
  void construct(U* p) {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <typename U>
  struct rebind {
    using other = HandoverAllocator<U>;
  };
  bool operator==(const HandoverAllocator&) const { return true; }
  bool operator!=(const HandoverAllocator&) const { return false; }
};

// Bytes handed over in a block.
using HandoverBytes = std::vector<unsigned char, HandoverAllocator<unsigned char>>;

}  // namespace klov

#endif  // KLOV_PLATFORM_HANDOVER_H_
