/*
 * Builds a flat, escaped lock-file name for each output path. still_named tells whether a
 * descriptor whose flock was just taken still refers to that same name, by comparing device and
 * inode. Long names are replaced by a hash.
 */
#include "leftovers.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>

#include "shard.h"

namespace batch {

namespace {

// Room for a name: 255 bytes, less a margin for the hash's form.
constexpr std::size_t kLongestLockName = 240;

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

std::string lock_name(std::string_view output) {
  std::string name;
  for (const char c : output) {
    // For example, "a/b%c" becomes "a%2Fb%25c". '%' is escaped as well, so an escaped '/' cannot
    // be confused with a literal "%2F".
    if (c == '%') name += "%25";
    else if (c == '/') name += "%2F";
    else name += c;
  }
  if (name.size() <= kLongestLockName) return name;
  char hashed[40];
  // The hash is formatted as '%' followed by 16 hex digits, for 17 characters in all.
  std::snprintf(hashed, sizeof hashed, "%%%016llx", static_cast<unsigned long long>(name_hash(output)));
  return hashed;
}

bool still_named(int dir, const std::string& name, int fd) {
  struct stat held, named;
  // AT_SYMLINK_NOFOLLOW makes a symbolic link put at the name count as a different file.
  return fstat(fd, &held) == 0 && fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         same_file(held, named);
}

}  // namespace batch
