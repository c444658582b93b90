// The snapshot through WIC, checked against a decoder that shares none of its pixel code.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>
// GDI+ after <windows.h>; it needs the min and max that NOMINMAX would hide.
#include <gdiplus.h>

#include <fstream>
#include <string>

#include "ScratchDirectory.h"
#include "examples/player/PngFile.h"

namespace player {
namespace {

using ::testing::HasSubstr;

// Each pixel as GDI+ decodes it, 0xAARRGGBB like the Framebuffer; empty if it cannot.
Framebuffer ReadWithGdiPlus(const std::string& path) {
  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok)
    return {};
  Framebuffer picture;
  {
    const std::wstring widePath(path.begin(), path.end());
    Gdiplus::Bitmap bitmap(widePath.c_str());
    if (bitmap.GetLastStatus() == Gdiplus::Ok) {
      picture =
          Framebuffer(static_cast<int>(bitmap.GetWidth()), static_cast<int>(bitmap.GetHeight()), 0);
      for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
          Gdiplus::Color colour;
          bitmap.GetPixel(x, y, &colour);
          picture.pixels[static_cast<std::size_t>(y) * picture.width + x] = colour.GetValue();
        }
      }
    }
  }
  Gdiplus::GdiplusShutdown(token);
  return picture;
}

// Primaries, their mixes and values whose three bytes differ, in a width whose rows of 24-bit
// pixels need padding: a swapped channel or a wrong row stride shows.
Framebuffer KnownColours() {
  const std::uint32_t colours[] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu, 0xFF000000u,
                                   0xFF123456u, 0xFFFEDCBAu, 0xFF00FFFFu, 0xFFFF00FFu, 0xFF808001u,
                                   0xFF010203u, 0xFFA0B0C0u, 0xFF0F1E2Du, 0xFFC0FFEEu, 0xFF7F7F7Fu};
  Framebuffer picture(5, 3, 0);
  for (std::size_t i = 0; i < picture.pixels.size(); ++i)
    picture.pixels[i] = colours[i];
  return picture;
}

TEST(PngFileWicTest, WrittenPixelsDecodeAsTheyWereWithAnotherDecoderAndReadBackTheSame) {
  const testing::ScratchDirectory files;
  const std::string path = files.Path("wic-known.png");
  const Framebuffer picture = KnownColours();
  std::string error;

  ASSERT_TRUE(PngFile::Write(path, picture, error)) << error;

  const Framebuffer decoded = ReadWithGdiPlus(path);
  ASSERT_EQ(decoded.width, picture.width) << "GDI+ could not decode the file";
  ASSERT_EQ(decoded.height, picture.height);
  EXPECT_EQ(decoded.pixels, picture.pixels) << "written wrongly";
  const std::optional<Framebuffer> read = PngFile::Read(path, error);
  ASSERT_TRUE(read) << error;
  EXPECT_EQ(read->width, picture.width);
  EXPECT_EQ(read->pixels, picture.pixels) << "read back wrongly";
}

TEST(PngFileWicTest, FailuresGiveThePathAndTheReasonAndLeaveNoFile) {
  const testing::ScratchDirectory files;
  const std::string missingDirectory = files.Path("no-such-dir\\a.png");
  const std::string notPng = files.Path("wic-not-png.png");
  {
    std::ofstream text(notPng);
    text << "not a picture";
  }
  std::string error;

  EXPECT_FALSE(PngFile::Write(missingDirectory, KnownColours(), error));
  EXPECT_THAT(error, HasSubstr("cannot write " + missingDirectory + ": opening the file failed"));
  EXPECT_EQ(GetFileAttributesA(missingDirectory.c_str()), INVALID_FILE_ATTRIBUTES);

  error.clear();
  EXPECT_FALSE(PngFile::Read(notPng, error));
  EXPECT_THAT(error, HasSubstr("cannot read " + notPng + ": "));
  error.clear();
  EXPECT_FALSE(PngFile::Read(missingDirectory, error));
  EXPECT_THAT(error, HasSubstr("cannot read " + missingDirectory + ": opening the picture failed"));
}

}  // namespace
}  // namespace player
