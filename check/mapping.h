// A regular file mapped for reading, so that a check reads it where the
// system keeps it instead of copying it out. Another process may shorten
// the file meanwhile; a page it took away would end the process (SIGBUS).
// Instead such a page reads as zeros and lost() says so, and the check
// that read it reports a failure rather than a verdict.
#pragma once

#include <cstdint>

namespace check {

class FileMapping {
 public:
  // Maps `size` bytes of `fd` from its start; data() is null when the file
  // cannot be mapped, and it is then read as before.
  FileMapping(int fd, std::int64_t size);
  ~FileMapping();
  FileMapping(const FileMapping&) = delete;
  FileMapping& operator=(const FileMapping&) = delete;

  const unsigned char* data() const { return data_; }
  bool lost() const;

 private:
  unsigned char* data_ = nullptr;
  std::int64_t size_ = 0;
  int slot_ = -1;  // in this thread's table of guarded mappings
};

}  // namespace check
