// Read-write pages between two inaccessible ones, so that a read or write one byte outside
// them faults; they can be made read-only too.
#ifndef KORVANE_TESTS_GUARDED_PAGES_H
#define KORVANE_TESTS_GUARDED_PAGES_H

#include <cstddef>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace korvane_test {

class GuardedPages {
 public:
  explicit GuardedPages(std::size_t pages = 1) {
#if defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    page_ = info.dwPageSize;
    size_ = pages * page_;
    base_ = static_cast<char*>(
        VirtualAlloc(nullptr, size_ + 2 * page_, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS));
    DWORD old_protection;
    if (base_ != nullptr &&
        !VirtualProtect(base_ + page_, size_, PAGE_READWRITE, &old_protection)) {
      base_ = nullptr;
    }
#else
    page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    size_ = pages * page_;
    // The two extra pages are the barriers: 64 pages of 4096 bytes map 262144 + 8192 bytes.
    void* mapping = mmap(nullptr, size_ + 2 * page_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base_ = mapping == MAP_FAILED ? nullptr : static_cast<char*>(mapping);
    if (base_ != nullptr && mprotect(base_ + page_, size_, PROT_READ | PROT_WRITE) != 0) {
      base_ = nullptr;
    }
#endif
  }
  ~GuardedPages() {
    if (base_ == nullptr)
      return;
#if defined(_WIN32)
    // MEM_RELEASE takes a size of 0 and the address VirtualAlloc returned, which is why base_
    // keeps the block's start and not begin().
    VirtualFree(base_, 0, MEM_RELEASE);
#else
    munmap(base_, size_ + 2 * page_);
#endif
  }
  GuardedPages(const GuardedPages&) = delete;
  GuardedPages& operator=(const GuardedPages&) = delete;

  bool ok() const {
    return base_ != nullptr;
  }
  char* begin() const {
    return base_ + page_;
  }
  // Already inaccessible, so a buffer of n bytes placed at end() - n faults on the first byte past
  // it.
  char* end() const {
    return base_ + page_ + size_;
  }
  std::size_t size() const {
    return size_;
  }

  // Makes the pages between the guards read-only, or read-write again; whether it could.
  bool set_writable(bool writable) {
#if defined(_WIN32)
    DWORD old_protection;
    return VirtualProtect(begin(), size_, writable ? PAGE_READWRITE : PAGE_READONLY,
                          &old_protection) != 0;
#else
    return mprotect(begin(), size_, writable ? PROT_READ | PROT_WRITE : PROT_READ) == 0;
#endif
  }

 private:
  char* base_ = nullptr;
  std::size_t page_ = 0;
  std::size_t size_ = 0;  // of the read-write pages
};

}  // namespace korvane_test

#endif  // KORVANE_TESTS_GUARDED_PAGES_H
