// The name of a run's output at each time: a path with GrADS's time
// tokens, %y4 %m2 %d2 %h2 %n2 (year, month, day, hour and minute of the
// time) and %f2 %f3 (whole hours since the start, at least 2 or 3 digits).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calendar.h"

namespace series {

enum class Token { literal, year, month, day, hour, minute, forecast2, forecast3 };

struct Piece {
  Token token;
  std::string text;  // for a literal
};

class NameTemplate {
 public:
  // Splits `text` into literals and tokens; on a token this command does not
  // know, nullopt with `bad` set to it ("%" and what follows).
  static std::optional<NameTemplate> parse(std::string_view text, std::string& bad);

  // The name at time `t` of a run that starts at `start`.
  std::string expand(Minutes t, Minutes start) const;
  // A glob(3) pattern that every name of the template matches.
  std::string glob_pattern() const;
  // Whether `path` is one of the template's names; if so, `bound` is set
  // to the first moment after every time that could have that name (the
  // next year, or the next forecast hour), or to nullopt when the
  // template holds no year and no forecast hour.
  bool read_bound(std::string_view path, Minutes start, std::optional<Minutes>& bound) const;
  // The part before the first token, up to its last '/': a directory that
  // every name lies in ("" when the first token is in the first part).
  std::string fixed_directory() const;
  bool has_tokens() const { return pieces_.size() > 1 || pieces_.front().token != Token::literal; }

 private:
  std::vector<Piece> pieces_;
};

}  // namespace series
