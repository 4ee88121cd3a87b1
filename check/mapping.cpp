#include "mapping.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>

namespace check {
namespace {

// The mappings this thread reads: a check holds its input and its output.
// Only this thread and its own signal handler touch them.
struct Guarded {
  unsigned char* begin;
  unsigned char* end;
  volatile sig_atomic_t lost;
};
constexpr int kSlots = 4;
thread_local Guarded guarded[kSlots];

struct sigaction previous;
std::uintptr_t page_mask = ~std::uintptr_t{4095};
pthread_once_t installed = PTHREAD_ONCE_INIT;

// A fault in a guarded mapping is a page the file no longer has: a page of
// zeros takes its place and the read goes on. Any other fault is handed
// back to what handled it before, by returning into it with that restored.
void on_sigbus(int, siginfo_t* info, void*) {
  auto* at = static_cast<unsigned char*>(info->si_addr);
  for (Guarded& g : guarded) {
    if (g.begin == nullptr || at < g.begin || at >= g.end) continue;
    void* page = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(at) & page_mask);
    if (mmap(page, ~page_mask + 1, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
        MAP_FAILED) {
      g.lost = 1;
      return;
    }
  }
  sigaction(SIGBUS, &previous, nullptr);
}

void install() {
  const long page = sysconf(_SC_PAGESIZE);
  if (page > 0) page_mask = ~(static_cast<std::uintptr_t>(page) - 1);
  struct sigaction a {};
  a.sa_sigaction = on_sigbus;
  a.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&a.sa_mask);
  sigaction(SIGBUS, &a, &previous);
}

}  // namespace

FileMapping::FileMapping(int fd, std::int64_t size) {
  if (size <= 0 || static_cast<std::uint64_t>(size) > SIZE_MAX) return;
  for (int i = 0; i < kSlots && slot_ < 0; ++i)
    if (guarded[i].begin == nullptr) slot_ = i;
  if (slot_ < 0) return;
  pthread_once(&installed, install);
  void* p = mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE, fd, 0);
  if (p == MAP_FAILED) {
    slot_ = -1;
    return;
  }
  data_ = static_cast<unsigned char*>(p);
  size_ = size;
  guarded[slot_].lost = 0;
  guarded[slot_].end = data_ + size;
  guarded[slot_].begin = data_;
}

FileMapping::~FileMapping() {
  if (data_ == nullptr) return;
  guarded[slot_].begin = nullptr;
  munmap(data_, static_cast<std::size_t>(size_));
}

bool FileMapping::lost() const { return slot_ >= 0 && guarded[slot_].lost != 0; }

}  // namespace check
