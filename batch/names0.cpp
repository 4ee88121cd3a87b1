/*
 * Splits a NUL-separated stream into names, reading in fixed chunks, so a list of any length never
 * has to be held in a single buffer. Each NUL ends a name, a trailing name without a NUL is kept,
 * and a read error or a malformed list stops reading with error or fault set.
 */
#include "names0.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host.h"
#include "unique_fd.h"

namespace batch {

namespace {

constexpr std::size_t kChunk = std::size_t{1} << 16;

// Ends the name being gathered; false when it is a fault.
bool end_name(std::string& name, NameList& list) {
  // Positions count from 1. For example, "a\0\0b" faults with "name 2 is empty".
  if (name.empty()) {
    list.fault = "name " + std::to_string(list.names.size() + 1) + " is empty";
    return false;
  }
  list.names.push_back(std::move(name));
  name.clear();
  return true;
}

}  // namespace

void read_names0_fd(int fd, NameList& list) {
  std::string name;
  std::vector<char> chunk(kChunk);
  bool nul_seen = false;
  for (;;) {
    const ssize_t n = read(fd, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      list.error = errno;
      return;
    }
    if (n == 0) break;
    for (const char* p = chunk.data(); p < chunk.data() + n;) {
      const char* nul = static_cast<const char*>(std::memchr(p, '\0', chunk.data() + n - p));
      const char* end = nul != nullptr ? nul : chunk.data() + n;
      name.append(p, end);
      // The check runs after every append, so a stream with no NULs is refused once the pending
      // name passes the limit, with at most one extra chunk buffered.
      if (name.size() > kLongestListedName) {
        list.fault = "name " + std::to_string(list.names.size() + 1) + " is longer than " +
                     std::to_string(kLongestListedName) + " bytes" +
                     (nul_seen ? "" : "; names are separated by NUL bytes (find -print0)");
        return;
      }
      if (nul == nullptr) break;
      nul_seen = true;
      if (!end_name(name, list)) return;
      p = nul + 1;
    }
  }
  // A final fault from end_name cannot occur here, because the name is not empty.
  if (!name.empty()) end_name(name, list);
}

void read_names0(const std::string& from, NameList& list) {
  if (from == "-") {
    read_names0_fd(STDIN_FILENO, list);
    return;
  }
  UniqueFd fd(host::openat(AT_FDCWD, from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd) {
    list.error = errno;
    return;
  }
  read_names0_fd(fd.get(), list);
}

}  // namespace batch
