// Support services and the command-line routines built on them.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>

#include "child.h"
#include "files.h"
#include "ftn.h"
#include "qbc.h"
#include "unique_fd.h"

namespace {

// getarg_ fills len bytes with argument n, blank-padded or cut to fit, and all blanks when n is
// negative or not less than the count.
TEST(Getarg, FillsBlankPaddedBuffers) {
  char prog[] = "kelvoran", a1[] = "in.dat", a2[] = "a-rather-long-name";
  char* argv[] = {prog, a1, a2, nullptr};
  // Setting argc to 3 makes iargc_ report 2, the arguments after the program name.
  __qbio_set_argc(3);
  __qbio_set_argv(argv);
  EXPECT_EQ(iargc_(), 2);

  struct Row {
    std::int32_t n;
    std::int32_t len;
    std::string expected;
  } rows[] = {
      {0, 10, "kelvoran  "},
      {1, 10, "in.dat    "},
      {2, 10, "a-rather-l"},  // cut to the buffer without a report
      {2, 18, "a-rather-long-name"},
      {3, 4, "    "},         // not less than the count: all blanks
      {-1, 4, "    "},
      {1, 0, ""},
  };
  for (const auto& row : rows) {
    // Two extra '#' bytes after the len bytes catch any write past the buffer; for len 10 the
    // string is 12 bytes long.
    std::string buf(static_cast<size_t>(row.len) + 2, '#');
    getarg_(&row.n, buf.data(), row.len);
    EXPECT_EQ(buf.substr(0, row.len), row.expected) << row.n;
    EXPECT_EQ(buf.substr(row.len), "##") << "nothing written past the buffer";
  }
  std::int32_t one = 1;
  char sentinel = '#';
  // A negative length must write nothing, not even into the single byte passed.
  getarg_(&one, &sentinel, -3);
  EXPECT_EQ(sentinel, '#');
}

TEST(TempName, NamesAreFreshReservedAndPrefixed) {
  TempDir dir;
  std::set<std::string> seen;
  // Each of 500 names must start with dir/FTN, already exist as a file, and differ from every
  // earlier one.
  for (int i = 0; i < 500; ++i) {
    char* name = __qbio_tempnam(dir.path().c_str(), "FTN");
    ASSERT_NE(name, nullptr);
    const std::string s = name;
    // The caller owns the returned string and releases it with free.
    std::free(name);
    EXPECT_EQ(s.rfind(dir.path() + "/FTN", 0), 0u) << s;
    EXPECT_TRUE(file_exists(s)) << "the name is reserved by creating it";
    EXPECT_TRUE(seen.insert(s).second) << "duplicate " << s;
  }
}

TEST(TempName, DefaultDirectoryFollowsTmpdir) {
  TempDir dir;
  // The child runs with TMPDIR set to the temp directory, so a null directory must give a name
  // under it, returned through child_note.
  auto r = run_child(
      [] {
        char* name = __qbio_tempnam(nullptr, "FTN");
        child_note(name);
        std::free(name);
      },
      {.env = {{"TMPDIR", dir.path()}}});
  EXPECT_EQ(r.notes.rfind(dir.path() + "/FTN", 0), 0u) << r.notes;
}

TEST(TempName, UnwritableDirectoryGivesNoName) {
  EXPECT_EQ(__qbio_tempnam("/nonexistent-dir-for-test", "FTN"), nullptr);
}

TEST(StreamQueries, PipesAndFiles) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::FILE* p = fdopen(fds[0], "r");
  std::FILE* f = std::tmpfile();
  EXPECT_EQ(__qbio_ispipe(p), 1);
  EXPECT_EQ(__qbio_ispipe(f), 0);
  EXPECT_EQ(__qbio_getfd(f), fileno(f));
  EXPECT_EQ(__qbio_feof(f), 0);
  // The tmpfile is empty, so this read reaches end of file and sets the flag that __qbio_feof then
  // reports.
  std::fgetc(f);
  EXPECT_EQ(__qbio_feof(f), 1);
  std::fclose(p);
  close(fds[1]);
  std::fclose(f);
}

TEST(Arithmetic, LeftShift) {
  EXPECT_EQ(__mth_i_klshift(3, 1), 6);
  EXPECT_EQ(__mth_i_klshift(1, 40), std::int64_t{1} << 40);
  // A count of 64 or more yields 0, and a negative count shifts right: 8 shifted by -2 gives 2.
  EXPECT_EQ(__mth_i_klshift(1, 64), 0);
  EXPECT_EQ(__mth_i_klshift(8, -2), 2);
}

}  // namespace

// A descriptor closed twice could close one another thread opened
// meanwhile; a cleanup close must not replace the errno being reported.
TEST(UniqueFdTest, ClosesOnceAndKeepsErrno) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  {
    UniqueFd reader(fds[0]);
    UniqueFd writer(fds[1]);
    UniqueFd moved(std::move(writer));
    EXPECT_FALSE(writer.valid());
    EXPECT_EQ(moved.get(), fds[1]);
    errno = ENOSPC;
    // reset closes fds[1] yet leaves the ENOSPC set beforehand in errno.
    moved.reset();
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(fcntl(fds[1], F_GETFD), -1);  // closed by reset
    EXPECT_NE(fcntl(fds[0], F_GETFD), -1);  // still open: owned by reader
    // release hands the descriptor back without closing it, so the reader's destructor at the
    // closing brace leaves fds[0] open.
    const int kept = reader.release();
    EXPECT_EQ(kept, fds[0]);
  }
  EXPECT_NE(fcntl(fds[0], F_GETFD), -1);  // released, so not closed
  close(fds[0]);
}
