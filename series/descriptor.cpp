/*
 * Builds the text of the run's GrADS descriptor and the pieces that go into it. compose_descriptor
 * copies kelvoran's descriptor line by line, replacing its dset and tdef lines and moving its
 * options line to follow dset. The dset text comes from relative_dset and the comment line from
 * quoted_command. Small helpers split lines and read keywords, compared in lower case.
 * find_kelvoran_ctl picks the descriptor file read as the source.
 */
#include "descriptor.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "host.h"

namespace series {

namespace {

// Only ASCII A to Z are lowered, whatever the locale.
std::string lower(std::string_view s) {
  std::string l(s);
  for (char& c : l)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return l;
}

std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> w;
  for (std::size_t at = 0;;) {
    // Blanks, tabs and carriage returns separate words, so a line ending in \r still yields clean
    // words.
    at = line.find_first_not_of(" \t\r", at);
    if (at == std::string_view::npos) return w;
    const std::size_t end = std::min(line.find_first_of(" \t\r", at), line.size());
    w.push_back(line.substr(at, end - at));
    at = end;
  }
}

// The options line of a template in big-endian files; any other option of
// the one-file descriptor (yrev, zrev, ...) is kept.
std::string options_line(std::string_view old_line) {
  // Word 0 of the old line is its keyword and is skipped; byte-order and template words are
  // dropped, so none remains beside big_endian, and the others keep their spelling.
  std::string line = "options template big_endian";
  const auto w = words(old_line);
  for (std::size_t i = 1; i < w.size(); ++i) {
    const std::string o = lower(w[i]);
    if (o != "template" && o != "big_endian" && o != "little_endian" && o != "byteswapped")
      line += " " + std::string(w[i]);
  }
  return line;
}

// Splits `text` into its lines, without the line ends.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> l;
  while (!text.empty()) {
    // A last line without \n is kept, and a final \n adds no empty line, since the loop stops on
    // empty text.
    const std::size_t eol = std::min(text.find('\n'), text.size());
    l.push_back(text.substr(0, eol));
    text.remove_prefix(std::min(eol + 1, text.size()));
  }
  return l;
}

std::string keyword(std::string_view line) {
  const auto w = words(line);
  return w.empty() ? "" : lower(w[0]);
}

}  // namespace

std::string compose_descriptor(std::string_view ctl, const RunAxis& axis, std::string& missing) {
  const auto all = lines(ctl);
  std::string_view old_options;
  // With several options lines the last one wins; with none, old_options is empty and only
  // "options template big_endian" is written.
  for (const auto line : all)
    if (keyword(line) == "options") old_options = line;
  std::string out = "* made by: " + axis.command + "\n";
  bool dset = false, tdef = false;
  for (const auto line : all) {
    const std::string k = keyword(line);
    if (k == "dset") {
      // The options follow dset, whatever line of the original held them.
      out += "dset " + axis.dset + "\n" + options_line(old_options) + "\n";
      dset = true;
    } else if (k == "tdef") {
      out += "tdef " + std::to_string(axis.steps) + " linear " + grads_time(axis.start) + " " +
             grads_increment(axis.step) + "\n";
      tdef = true;
    } else if (k != "options") {
      out += std::string(line) + "\n";
    }
  }
  // dset is named first when both are absent, and the whole text is discarded when either is.
  missing = !dset ? "dset" : !tdef ? "tdef" : "";
  return missing.empty() ? out : "";
}

std::string relative_dset(const std::string& descriptor, const std::string& name_template,
                          const std::string& fixed_directory, int& error) {
  namespace fs = std::filesystem;
  // A bare file name has an empty parent, which is taken as the current directory.
  const fs::path descriptor_dir = fs::path(descriptor).parent_path();
  // realpath with a null buffer allocates the result, which the unique_ptr frees; it follows
  // symbolic links, and on failure errno goes back to the caller.
  const std::unique_ptr<char, decltype(&free)> from(
      realpath(descriptor_dir.empty() ? "." : descriptor_dir.c_str(), nullptr), free);
  if (from == nullptr) {
    error = errno;
    return "";
  }
  const std::unique_ptr<char, decltype(&free)> to(
      realpath(fixed_directory.empty() ? "." : fixed_directory.c_str(), nullptr), free);
  if (to == nullptr) {
    error = errno;
    return "";
  }
  // Takes fixed_directory as a prefix of name_template; the rest is the templated tail, without a
  // leading slash.
  std::string tail = name_template.substr(fixed_directory.size());
  if (!tail.empty() && tail.front() == '/') tail.erase(0, 1);
  // For a descriptor in /d and outputs under /d/converted this is "converted" and dset becomes
  // ^converted/ plus the tail; outputs in /d give ".", and dset is ^ plus the tail.
  const std::string relative = fs::path(to.get()).lexically_relative(from.get()).string();
  std::string dset = "^";
  if (relative != ".") dset.append(relative).append("/");
  return dset.append(tail);
}

std::string quoted_command(int argc, const char* const* argv) {
  std::string line = "kelvoran-series";
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    // A word made only of these characters goes unquoted; an empty word is not plain and becomes
    // ''.
    const bool plain = !a.empty() && a.find_first_not_of(
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_./:=+,@") == a.npos;
    bool control = false;
    for (const char c : a) control = control || static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    line += ' ';
    if (plain) {
      line += a;
    } else if (!control) {
      line += '\'';
      // A single quote is written as '\'', which closes the quoting, adds an escaped quote and
      // reopens it.
      for (const char c : a) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
      line += '\'';
    } else {
      line += "$'";  // bash's quoting, in which a line break is \n
      for (const char c : a) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(c));
        // Control characters, the quote and the backslash become \xHH, so a line break is \x0a and
        // the line holds none.
        const bool as_is = static_cast<unsigned char>(c) >= 0x20 && c != 0x7f && c != '\'' && c != '\\';
        line += as_is ? std::string(1, c) : std::string(escaped);
      }
      line += '\'';
    }
  }
  return line;
}

std::string find_kelvoran_ctl() {
  char self[PATH_MAX];
  // readlink writes no terminating null, so one byte is kept for the null added below; on failure
  // n is -1 and the source path is used.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    self[n] = '\0';
    const std::string installed = std::filesystem::path(self).parent_path().string() +
                                  "/../share/kelvoran/kelvoran.ctl";
    // The installed path is used when it exists, or when the source path is absent as well, so a
    // read failure names the installed one.
    if (host::access(installed.c_str(), F_OK) == 0 ||
        host::access(KELVORAN_SOURCE_CTL, F_OK) != 0)
      return installed;
  }
  return KELVORAN_SOURCE_CTL;
}

}  // namespace series
