/*
 * Converts between the player's 0xAARRGGBB pixels and the packed 8-bit RGB bytes of libpng's
 * simplified API. Write drops the alpha byte and Read puts an opaque one back, so an opaque
 * picture survives the round trip unchanged. Neither keeps state between calls; a libpng failure
 * comes back as text in `error`.
 */
#include "examples/player/PngFile.h"

#include <png.h>

#include <cstdint>
#include <vector>

namespace player {

bool PngFile::Write(const std::string& path, const Framebuffer& picture, std::string& error) {
  // The cast comes first so that the whole product is computed in size_t, not int.
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(picture.width) * picture.height * 3);
  for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
    const std::uint32_t pixel = picture.pixels[i];
    // Red sits in bits 16 to 23: 0xFF102030 is stored as the bytes 10 20 30.
    rgb[i * 3] = static_cast<std::uint8_t>(pixel >> 16);
    rgb[i * 3 + 1] = static_cast<std::uint8_t>(pixel >> 8);
    rgb[i * 3 + 2] = static_cast<std::uint8_t>(pixel);
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.width);
  image.height = static_cast<png_uint_32>(picture.height);
  image.format = PNG_FORMAT_RGB;
  if (png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), picture.width * 3, nullptr) ==
      0) {
    error = "cannot write " + path + ": " + image.message;
    png_image_free(&image);
    return false;
  }
  return true;
}

std::optional<Framebuffer> PngFile::Read(const std::string& path, std::string& error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
    error = "cannot read " + path + ": " + image.message;
    return std::nullopt;
  }
  // Must be set before PNG_IMAGE_SIZE, which depends on it; libpng converts grey, palette and
  // 16-bit files to it.
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0) {
    error = "cannot read " + path + ": " + image.message;
    png_image_free(&image);
    return std::nullopt;
  }
  Framebuffer picture(static_cast<int>(image.width), static_cast<int>(image.height), 0);
  for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
    picture.pixels[i] = 0xFF000000u | std::uint32_t{rgb[i * 3]} << 16 |
                        std::uint32_t{rgb[i * 3 + 1]} << 8 | rgb[i * 3 + 2];
  }
  return picture;
}

}  // namespace player
