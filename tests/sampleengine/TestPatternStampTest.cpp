/*
 * Checks that a frame number and a source time written into the first pixels of a row read back
 * unchanged, and that anything but an intact stamp reads as none. Both tests work on plain pixel
 * vectors through Write and Read, which take the row's width.
 */
#include "renderer/TestPatternStamp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "renderer/TestPattern.h"

namespace renderer {
namespace {

TEST(TestPatternStampTest, ReadsBackWhatWasWritten) {
  const TestPatternStamp cases[] = {
      {1, 0},
      {123456, 987654321012345},
      {(std::uint64_t{1} << 48) - 1, INT64_MAX},  // every bit that is kept
      {0xABCDEF, 0x7EDCBA9876543210},
  };
  for (const TestPatternStamp& stamp : cases) {
    SCOPED_TRACE(::testing::Message() << stamp.frame << " @ " << stamp.sourceNanoseconds);
    // The filler's top byte is 0x12, so a stamp pixel left unwritten fails the opacity check, and
    // the pixel just after the stamp reveals an overrun.
    std::vector<std::uint32_t> row(16, 0x12345678u);
    TestPatternStamp::Write(stamp, row.data(), row.size());
    for (std::size_t i = 0; i < TestPatternStamp::kPixels; ++i)
      EXPECT_EQ(row[i] >> 24, 0xFFu) << "pixel " << i << " is not opaque";
    EXPECT_EQ(row[TestPatternStamp::kPixels], 0x12345678u) << "wrote past the stamp";
    const auto read = TestPatternStamp::Read(row.data(), row.size());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->frame, stamp.frame);
    EXPECT_EQ(read->sourceNanoseconds, stamp.sourceNanoseconds);
  }
}

TEST(TestPatternStampTest, APictureWithoutAnIntactStampReadsAsNone) {
  // A test pattern's own top row: colour bars, no stamp.
  TestPattern pattern(1, 64, 36);
  std::vector<std::uint32_t> picture(64 * 36);
  pattern.Draw(7, picture.data(), 64);
  EXPECT_FALSE(TestPatternStamp::Read(picture.data(), 64));

  // Any one word changed, alpha aside, breaks the check.
  std::vector<std::uint32_t> row(TestPatternStamp::kPixels);
  TestPatternStamp::Write({42, 1000}, row.data(), row.size());
  for (std::size_t i = 0; i < row.size(); ++i) {
    std::vector<std::uint32_t> damaged = row;
    // Flips a single bit outside the alpha byte, on a fresh copy each time, so every pixel is
    // tested alone.
    damaged[i] ^= 0x000100u;
    EXPECT_FALSE(TestPatternStamp::Read(damaged.data(), damaged.size())) << "pixel " << i;
  }
  // Alpha carries nothing: composition may force it.
  std::vector<std::uint32_t> opaque = row;
  for (std::uint32_t& pixel : opaque)
    pixel &= 0x00FFFFFFu;
  EXPECT_TRUE(TestPatternStamp::Read(opaque.data(), opaque.size()));

  // Too narrow to hold one: nothing written, nothing read.
  std::vector<std::uint32_t> narrow(TestPatternStamp::kPixels - 1, 0);
  TestPatternStamp::Write({42, 1000}, narrow.data(), narrow.size());
  EXPECT_EQ(narrow, std::vector<std::uint32_t>(TestPatternStamp::kPixels - 1, 0));
  // The row holds an intact stamp, so only the width passed in, one pixel short, can make this
  // fail.
  EXPECT_FALSE(TestPatternStamp::Read(row.data(), TestPatternStamp::kPixels - 1));
}

}  // namespace
}  // namespace renderer
