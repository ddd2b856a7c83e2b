// One read-write page between two inaccessible ones, so that a read or write one byte outside
// it faults.
#ifndef KORVANE_TESTS_GUARDED_PAGE_H
#define KORVANE_TESTS_GUARDED_PAGE_H

#include <cstddef>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace korvane_test {

// Maps three pages as one block with no access, then opens only the middle one, so its neighbours
// stay as barriers. A failed setup shows only through ok(), which must be true before begin() or
// end() is used.
class GuardedPage {
 public:
  GuardedPage() {
#if defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    size_ = info.dwPageSize;
    // Committed at once, since VirtualProtect can only change pages that are already committed.
    base_ = static_cast<char*>(
        VirtualAlloc(nullptr, 3 * size_, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS));
    DWORD old_protection;
    if (base_ != nullptr &&
        !VirtualProtect(base_ + size_, size_, PAGE_READWRITE, &old_protection)) {
      base_ = nullptr;
    }
#else
    size_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* mapping = mmap(nullptr, 3 * size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base_ = mapping == MAP_FAILED ? nullptr : static_cast<char*>(mapping);
    if (base_ != nullptr && mprotect(base_ + size_, size_, PROT_READ | PROT_WRITE) != 0) {
      base_ = nullptr;
    }
#endif
  }
  ~GuardedPage() {
    if (base_ == nullptr)
      return;
#if defined(_WIN32)
    VirtualFree(base_, 0, MEM_RELEASE);
#else
    munmap(base_, 3 * size_);
#endif
  }
  // A copy would hold the same base_, and both destructors would release the block.
  GuardedPage(const GuardedPage&) = delete;
  GuardedPage& operator=(const GuardedPage&) = delete;

  bool ok() const {
    return base_ != nullptr;
  }
  char* begin() const {
    return base_ + size_;
  }
  // One past the last writable byte: with 4096-byte pages, base_ + 8192. Data ending here makes an
  // overrun of one byte fault.
  char* end() const {
    return base_ + 2 * size_;
  }
  std::size_t size() const {
    return size_;
  }

 private:
  char* base_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace korvane_test

#endif  // KORVANE_TESTS_GUARDED_PAGE_H
