#include "publish.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "host.h"

namespace series {

namespace {

// A new file beside `path`, by a name no one else holds: created
// exclusively, with the permissions a new file gets.
std::FILE* create_beside(const std::string& path, std::string& temporary) {
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = path.substr(dir.size());
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = dir + "." + base + ".new-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
    if (std::FILE* f = host::fopen(temporary.c_str(), "wx")) return f;
    if (errno != EEXIST) return nullptr;
  }
  return nullptr;
}

int write_all(std::FILE* f, std::string_view text) {
  if (host::fwrite(text.data(), 1, text.size(), f) != text.size() || host::fflush(f) != 0)
    return errno != 0 ? errno : EIO;
  // On disk before its name is: a crash never leaves an empty descriptor.
  if (host::fsync(fileno(f)) != 0 && errno != EINVAL) return errno;
  return 0;
}

}  // namespace

int publish(const std::string& path, std::string_view text, bool replace) {
  std::string temporary;
  std::FILE* f = create_beside(path, temporary);
  if (f == nullptr) return errno != 0 ? errno : EEXIST;
  int error = write_all(f, text);
  if (host::fclose(f) != 0 && error == 0) error = errno != 0 ? errno : EIO;
  if (error == 0) {
    const int placed = replace ? host::renameat(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str())
                               : link(temporary.c_str(), path.c_str());
    if (placed != 0) error = errno;
  }
  if (error != 0 || !replace) host::unlink(temporary.c_str());
  return error;
}

}  // namespace series
