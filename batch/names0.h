// --files0-from: names separated by NUL bytes, as find -print0 writes
// them, read as a stream so that the list may be of any length.
#pragma once

#include <string>
#include <vector>

namespace batch {

// A name longer than this is no path the host takes: a list that is not
// NUL-separated, or a data file given by mistake, is refused before it is
// held in memory whole.
inline constexpr std::size_t kLongestListedName = 4096;

struct NameList {
  std::vector<std::string> names;
  int error = 0;            // the host error that stopped the reading, 0 none
  std::string fault;        // what is wrong with the list itself, "" none
};

// Reads the names in the file `from` ("-" for standard input), appending
// them to list.names. A last name without a NUL after it counts too. An
// empty name (two NULs in a row) is a fault, named by its position, as is
// a name over kLongestListedName bytes.
void read_names0(const std::string& from, NameList& list);

// The same from an open descriptor, for tests and for standard input.
void read_names0_fd(int fd, NameList& list);

}  // namespace batch
