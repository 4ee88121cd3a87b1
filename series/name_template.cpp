/*
 * Splits a name template into an ordered list of pieces, each either a run of literal text or a
 * fixed time token, and then uses that list in four ways: expanding a time into a name, building a
 * glob pattern that matches every name, reading a name back to check it and bound the times it
 * stands for, and finding the fixed leading directory. Each method walks pieces_ in the same
 * order. Parse always leaves at least one piece, which front() in fixed_directory and has_tokens
 * depend on.
 */
#include "name_template.h"

#include <cstdio>

namespace series {

namespace {

struct TokenName {
  std::string_view text;
  Token token;
  int width;  // digits written, at least
};
// Parse compares exactly three characters at each '%', so every spelling here is '%' plus two
// characters. Width is the minimum number of zero-padded digits.
constexpr TokenName kTokens[] = {
    {"%y4", Token::year, 4},   {"%m2", Token::month, 2},  {"%d2", Token::day, 2},
    {"%h2", Token::hour, 2},   {"%n2", Token::minute, 2}, {"%f2", Token::forecast2, 2},
    {"%f3", Token::forecast3, 3},
};

int width_of(Token token) {
  for (const auto& t : kTokens)
    if (t.token == token) return t.width;
  return 0;
}

bool forecast(Token token) { return token == Token::forecast2 || token == Token::forecast3; }

void append_literal(std::vector<Piece>& pieces, char c) {
  // Plain characters in a row join one literal piece, so "ab%y4c" becomes literal "ab", year,
  // literal "c".
  if (pieces.empty() || pieces.back().token != Token::literal) pieces.push_back({Token::literal, ""});
  pieces.back().text += c;
}

}  // namespace

std::optional<NameTemplate> NameTemplate::parse(std::string_view text, std::string& bad) {
  NameTemplate t;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      append_literal(t.pieces_, text[i]);
      continue;
    }
    const TokenName* found = nullptr;
    for (const auto& token : kTokens)
      if (text.substr(i, 3) == token.text) found = &token;
    if (found == nullptr) {
      bad = std::string(text.substr(i, 3));
      return std::nullopt;
    }
    t.pieces_.push_back({found->token, ""});
    // Skips the two characters after '%'; the loop's ++i skips the last one.
    i += 2;
  }
  // Empty text gives one empty literal, so the list is never empty.
  if (t.pieces_.empty()) t.pieces_.push_back({Token::literal, ""});
  return t;
}

std::string NameTemplate::expand(Minutes t, Minutes start) const {
  const CivilTime c = to_civil(t);
  std::string name;
  for (const Piece& p : pieces_) {
    int value = 0;
    switch (p.token) {
      case Token::literal: name += p.text; continue;
      case Token::year: value = c.year; break;
      case Token::month: value = c.month; break;
      case Token::day: value = c.day; break;
      case Token::hour: value = c.hour; break;
      case Token::minute: value = c.minute; break;
      case Token::forecast2:
      // Whole hours since start: 150 minutes gives 2, written "02" for %f2 and "002" for %f3.
      case Token::forecast3: value = static_cast<int>((t - start) / 60); break;
    }
    char digits[16];
    // Width is only a minimum, so 1000 hours under %f2 prints all four digits.
    std::snprintf(digits, sizeof digits, "%0*d", width_of(p.token), value);
    name += digits;
  }
  return name;
}

std::string NameTemplate::glob_pattern() const {
  std::string pattern;
  for (const Piece& p : pieces_) {
    if (p.token == Token::literal) {
      for (const char c : p.text) {
        // Backslash-escapes glob metacharacters so the literal matches only itself.
        if (c == '*' || c == '?' || c == '[' || c == '\\') pattern += '\\';
        pattern += c;
      }
      continue;
    }
    for (int i = 0; i < width_of(p.token); ++i) pattern += "[0-9]";
    if (forecast(p.token)) pattern += '*';  // more digits past 99 or 999 hours
  }
  return pattern;
}

// Reads the values of the tokens back from a name: fixed digits, and all
// the digits there are for a forecast hour.
bool NameTemplate::read_bound(std::string_view path, Minutes start,
                              std::optional<Minutes>& bound) const {
  // Stays nullopt when the template has no year and no forecast token.
  bound.reset();
  std::size_t at = 0;
  for (const Piece& p : pieces_) {
    if (p.token == Token::literal) {
      if (path.substr(at, p.text.size()) != p.text) return false;
      at += p.text.size();
      continue;
    }
    std::size_t end = at + width_of(p.token);
    if (forecast(p.token))
      while (end < path.size() && path[end] >= '0' && path[end] <= '9' && end - at < 9) ++end;
    if (end > path.size()) return false;
    Minutes value = 0;
    for (std::size_t i = at; i < end; ++i) {
      if (path[i] < '0' || path[i] > '9') return false;
      value = value * 10 + (path[i] - '0');
    }
    at = end;
    std::optional<Minutes> b;
    // A year in range is bounded by 1 January of the next year.
    if (p.token == Token::year && value >= kFirstYear && value < kLastYear)
      b = to_minutes({static_cast<int>(value) + 1, 1, 1, 0, 0});
    // The last year cannot name the next year, so its bound is one minute past its final minute.
    if (p.token == Token::year && value == kLastYear) b = to_minutes({kLastYear, 12, 31, 23, 59}) + 1;
    // Hour h gives the start of hour h+1: "07" gives start + 480.
    if (forecast(p.token)) b = start + (value + 1) * 60;
    // Keeps the earliest bound over all tokens.
    if (b && (!bound || *b < *bound)) bound = b;
  }
  // Characters left over after the last piece mean the path is not one of the names.
  return at == path.size();
}

std::string NameTemplate::fixed_directory() const {
  const Piece& first = pieces_.front();
  if (first.token != Token::literal) return "";
  const auto slash = first.text.rfind('/');
  if (slash == std::string::npos) return "";
  // A slash at index 0 keeps "/" itself. "data/run/x%y4" gives "data/run".
  return first.text.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace series
