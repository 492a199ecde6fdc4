// The one line reader of both backends' pipes, fed its bytes by hand.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/common/key_path.hpp"
#include "platform/common/line_buffer.hpp"

namespace {

using platform::LineBuffer;
using platform::ReadStatus;

// What the reader hands out after each piece of a child's output has come:
// the lines, "<too long>", "<end>" at the end of output, and "<more>" where it
// waits for more bytes.
std::vector<std::string> lines_after(const std::vector<std::string>& pieces, bool ended,
                                     size_t max_len) {
  LineBuffer b;
  std::vector<std::string> out;
  auto drain = [&] {
    std::string line;
    for (;;) {
      const auto status = b.next_line(line, max_len);
      if (!status) {
        out.push_back("<more>");
        return;
      }
      if (*status == ReadStatus::Eof) {
        out.push_back("<end>");
        return;
      }
      out.push_back(*status == ReadStatus::TooLong ? "<too long>" : line);
    }
  };
  for (const auto& piece : pieces) {
    b.append(piece.data(), piece.size());
    drain();
  }
  if (ended) {
    b.end();
    drain();
  }
  return out;
}

TEST(LineBuffer, CutsLinesAndGoesOnAfterOneTooLong) {
  const struct Case {
    const char* name;
    std::vector<std::string> pieces;
    bool ended;
    size_t max_len;
    std::vector<std::string> want;
  } cases[] = {
      {"LF and CR LF ends, a last line without one",
       {"one\r\ntwo\nthree"},
       true,
       100,
       {"one", "two", "<more>", "three", "<end>"}},
      {"empty lines", {"\n\r\nx\n"}, true, 100, {"", "", "x", "<more>", "<end>"}},
      {"nothing at all", {}, true, 100, {"<end>"}},
      {"a line of the bound fits, one more does not, the next is read",
       {"fiver\nsixsix\nafter\n"},
       true,
       5,
       {"fiver", "<too long>", "after", "<more>", "<end>"}},
      {"a CR after a line of the bound may be the start of its CR LF",
       {"fiver\r", "\nok\n"},
       false,
       5,
       {"<more>", "fiver", "ok", "<more>"}},
      {"too long before its line feed has come: once, and the rest of it is skipped",
       {"xxxxxxx", "xxxx", "x\nnext\n"},
       true,
       5,
       {"<too long>", "<more>", "<more>", "next", "<more>", "<end>"}},
      {"too long at the end of output, with a CR that no LF follows",
       {"abcde\r"},
       true,
       5,
       {"<more>", "<too long>", "<end>"}},
      {"the end while the rest of a long line is skipped",
       {"xxxxxxx"},
       true,
       5,
       {"<too long>", "<more>", "<end>"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(lines_after(c.pieces, c.ended, c.max_len), c.want) << c.name;
}

TEST(LineBuffer, TakesEverythingUnderTheCapAndAsksForNoMoreThanOnePast) {
  const struct Case {
    const char* name;
    std::vector<std::string> pieces;
    bool ended;
    size_t cap;
    std::optional<ReadStatus> want;
    std::string out;
  } cases[] = {
      {"the cap's own size", {"12345", "67890"}, true, 10, ReadStatus::Eof, "1234567890"},
      {"one byte past the cap", {"1234567890", "1"}, false, 10, ReadStatus::TooLong, ""},
      {"past the cap before the end is known", {"12345678901"}, false, 10, ReadStatus::TooLong, ""},
      {"under the cap, not ended yet", {"123"}, false, 10, std::nullopt, ""},
      {"nothing, ended", {}, true, 0, ReadStatus::Eof, ""},
  };
  for (const auto& c : cases) {
    LineBuffer b;
    size_t held = 0;
    for (const auto& piece : c.pieces) {
      // The backend asks its pipe for no more than this; the cases feed no more.
      ASSERT_LE(piece.size(), b.room_under(c.cap)) << c.name;
      EXPECT_EQ(held + b.room_under(c.cap), c.cap + 1) << c.name;
      b.append(piece.data(), piece.size());
      held += piece.size();
    }
    if (c.ended)
      b.end();
    std::string out;
    EXPECT_EQ(b.take_all(out, c.cap), c.want) << c.name;
    EXPECT_EQ(out, c.out) << c.name;
  }
}

TEST(KeyPath, JoinsWithOneBackslashWhateverTheCallerWrote) {
  const struct Case {
    const char* parent;
    const char* sub;
    const char* want;
  } cases[] = {
      {"SOFTWARE", "Aurvik", "SOFTWARE\\Aurvik"}, {"SOFTWARE", "A\\\\B", "SOFTWARE\\A\\B"},
      {"SOFTWARE", "\\A\\B\\", "SOFTWARE\\A\\B"}, {"SOFTWARE", "", "SOFTWARE"},
      {"SOFTWARE", "\\\\", "SOFTWARE"},           {"", "\\A\\\\B", "A\\B"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::reg::child_path(c.parent, c.sub), c.want) << c.parent << " + " << c.sub;
}

} // namespace
