// A test helper for the image tests of klov-view: reads a PNG image (8-bit grey or RGB, with
// or without alpha, as a browser's screenshot; or palette colours of 1 to 8 bits, as
// ansilove writes; not interlaced) and answers two questions about its pixels.
//
//   png_probe FILE box RRGGBB          prints "x0 y0 x1 y1", the bounding box of the pixels
//                                      that differ from the colour; fails when none do
//   png_probe FILE expect X Y RRGGBB   fails unless the pixel at X,Y is near the colour
//
// Colours match when each channel is within kTolerance, which allows for antialiasing and
// colour management without letting one palette colour pass for another.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

namespace {

constexpr int kTolerance = 40;

struct Image {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgb;  // 3 bytes a pixel, rows top to bottom
};

struct Colour {
  int r;
  int g;
  int b;
};

uint32_t Big32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

int Paeth(int a, int b, int c) {
  int p = a + b - c;
  int pa = std::abs(p - a);
  int pb = std::abs(p - b);
  int pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

bool ReadPng(const char* path, Image* image, std::string* error) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    *error = "cannot open";
    return false;
  }
  std::vector<uint8_t> bytes;
  uint8_t buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
    bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(file);
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (bytes.size() < 8 || std::memcmp(bytes.data(), kSignature, 8) != 0) {
    *error = "not a PNG file";
    return false;
  }
  int depth = 0;
  int colour_type = -1;
  int interlace = 0;
  std::vector<uint8_t> compressed;
  std::vector<uint8_t> palette;  // 3 bytes an entry
  for (std::size_t at = 8; at + 12 <= bytes.size();) {
    uint32_t length = Big32(&bytes[at]);
    if (length > bytes.size() - at - 12) break;
    const uint8_t* type = &bytes[at + 4];
    const uint8_t* data = &bytes[at + 8];
    if (std::memcmp(type, "IHDR", 4) == 0 && length >= 13) {
      image->width = Big32(data);
      image->height = Big32(data + 4);
      depth = data[8];
      colour_type = data[9];
      interlace = data[12];
    } else if (std::memcmp(type, "PLTE", 4) == 0) {
      palette.assign(data, data + length);
    } else if (std::memcmp(type, "IDAT", 4) == 0) {
      compressed.insert(compressed.end(), data, data + length);
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      break;
    }
    at += 12 + length;
  }
  bool indexed = colour_type == 3;
  int channels = colour_type == 0 || indexed ? 1 : colour_type == 2 ? 3 : colour_type == 4 ? 2 : 4;
  bool depth_ok = indexed ? depth == 1 || depth == 2 || depth == 4 || depth == 8 : depth == 8;
  if (!depth_ok || colour_type < 0 || colour_type == 1 || colour_type == 5 || colour_type > 6 ||
      (indexed && palette.size() < 3) || interlace != 0 || image->width == 0 ||
      image->height == 0 || image->width > 16384 || image->height > 16384) {
    *error = "unsupported PNG (need 8-bit grey or RGB, or a palette; not interlaced)";
    return false;
  }
  // Bytes a row, and the distance in bytes to the pixel on the left that the filters use.
  std::size_t stride = (image->width * static_cast<std::size_t>(channels) * depth + 7) / 8;
  int step = indexed ? 1 : channels;
  std::vector<uint8_t> raw((stride + 1) * image->height);
  uLongf raw_size = static_cast<uLongf>(raw.size());
  if (uncompress(raw.data(), &raw_size, compressed.data(), static_cast<uLong>(compressed.size())) !=
          Z_OK ||
      raw_size != raw.size()) {
    *error = "bad image data";
    return false;
  }
  // Undo each row's filter in place, then keep RGB.
  std::vector<uint8_t> previous(stride, 0);
  image->rgb.resize(image->width * 3u * image->height);
  for (uint32_t y = 0; y < image->height; ++y) {
    uint8_t filter = raw[y * (stride + 1)];
    uint8_t* row = &raw[y * (stride + 1) + 1];
    for (std::size_t i = 0; i < stride; ++i) {
      int left = i >= static_cast<std::size_t>(step) ? row[i - step] : 0;
      int up = previous[i];
      int up_left = i >= static_cast<std::size_t>(step) ? previous[i - step] : 0;
      int add = filter == 1   ? left
                : filter == 2 ? up
                : filter == 3 ? (left + up) / 2
                : filter == 4 ? Paeth(left, up, up_left)
                              : 0;
      row[i] = static_cast<uint8_t>(row[i] + add);
    }
    std::memcpy(previous.data(), row, stride);
    for (uint32_t x = 0; x < image->width; ++x) {
      uint8_t* out = &image->rgb[(y * image->width + x) * 3u];
      if (indexed) {
        std::size_t bit = static_cast<std::size_t>(x) * depth;
        unsigned index = (row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
        if (index * 3 + 2 >= palette.size()) index = 0;
        std::memcpy(out, &palette[index * 3], 3);
        continue;
      }
      const uint8_t* pixel = row + x * static_cast<std::size_t>(channels);
      bool grey = channels <= 2;
      out[0] = pixel[0];
      out[1] = grey ? pixel[0] : pixel[1];
      out[2] = grey ? pixel[0] : pixel[2];
    }
  }
  return true;
}

bool ParseColour(const char* text, Colour* colour) {
  if (std::strlen(text) != 6) return false;
  char* end = nullptr;
  long value = std::strtol(text, &end, 16);
  if (*end != '\0') return false;
  *colour = Colour{static_cast<int>(value >> 16 & 0xFF), static_cast<int>(value >> 8 & 0xFF),
                   static_cast<int>(value & 0xFF)};
  return true;
}

Colour PixelAt(const Image& image, uint32_t x, uint32_t y) {
  const uint8_t* p = &image.rgb[(y * image.width + x) * 3u];
  return Colour{p[0], p[1], p[2]};
}

bool Near(Colour a, Colour b) {
  return std::abs(a.r - b.r) <= kTolerance && std::abs(a.g - b.g) <= kTolerance &&
         std::abs(a.b - b.b) <= kTolerance;
}

int Usage() {
  std::fputs(
      "usage: png_probe FILE box RRGGBB\n"
      "       png_probe FILE expect X Y RRGGBB\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return Usage();
  Image image;
  std::string error;
  if (!ReadPng(argv[1], &image, &error)) {
    std::fprintf(stderr, "png_probe: %s: %s\n", argv[1], error.c_str());
    return 2;
  }
  std::string command = argv[2];
  Colour colour;
  if (command == "box" && argc == 4 && ParseColour(argv[3], &colour)) {
    uint32_t x0 = image.width, y0 = image.height, x1 = 0, y1 = 0;
    for (uint32_t y = 0; y < image.height; ++y) {
      for (uint32_t x = 0; x < image.width; ++x) {
        if (Near(PixelAt(image, x, y), colour)) continue;
        if (x < x0) x0 = x;
        if (x > x1) x1 = x;
        if (y < y0) y0 = y;
        if (y > y1) y1 = y;
      }
    }
    if (x0 > x1) {
      std::fprintf(stderr, "png_probe: every pixel is %s\n", argv[3]);
      return 1;
    }
    std::printf("%u %u %u %u\n", x0, y0, x1, y1);
    return 0;
  }
  if (command == "expect" && argc == 6 && ParseColour(argv[5], &colour)) {
    unsigned long x = std::strtoul(argv[3], nullptr, 10);
    unsigned long y = std::strtoul(argv[4], nullptr, 10);
    if (x >= image.width || y >= image.height) {
      std::fprintf(stderr, "png_probe: %lu,%lu is outside the %ux%u image\n", x, y, image.width,
                   image.height);
      return 1;
    }
    Colour found = PixelAt(image, static_cast<uint32_t>(x), static_cast<uint32_t>(y));
    if (!Near(found, colour)) {
      std::printf("%lu,%lu: %02x%02x%02x, expected %s\n", x, y, found.r, found.g, found.b, argv[5]);
      return 1;
    }
    return 0;
  }
  return Usage();
}
