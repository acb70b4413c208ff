// QImage reading a 512 x 512 QLM picture through the Qt plug-in beside the same picture as BMP
// through Qt's built-in reader, the simplest format Qt has, both from memory as a viewer reads
// a file it has loaded (QImage::loadFromData), in one process. The plug-in is the one built
// beside this program (its folder is given to Qt as the only plug-in path). Both readings are
// checked against the picture's own colors before anything is timed; timings only, nothing
// passes or fails.
//
//   spiqlm_qt6_bench [LOADS]   (spiqlm_qt5_bench for Qt 5): LOADS loads a round, default 200
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <chrono>

namespace {

constexpr int kSide = 512;

// A photograph-like picture: smooth gradients with some noise, every kind of pixel word.
QByteArray MakeQlm() {
  QByteArray file(4 + 2 * kSide * kSide, '\0');
  auto* bytes = reinterpret_cast<unsigned char*>(file.data());
  bytes[0] = kSide >> 8, bytes[2] = kSide >> 8;
  uint32_t noise = 12345;
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      noise = noise * 1103515245u + 12345u;
      const unsigned red = unsigned(x * 31 / (kSide - 1)), blue = unsigned(y * 31 / (kSide - 1));
      const unsigned green = ((unsigned(x + y) / 32) + (noise >> 30)) & 31;
      const unsigned word = green << 11 | red << 6 | blue << 1;
      unsigned char* at = bytes + 4 + 2 * (y * kSide + x);
      at[0] = uint8_t(word >> 8), at[1] = uint8_t(word);
    }
  }
  return file;
}

int Shown(unsigned field) {
  return int((field << 3) | (field >> 2));
}

// Whether `image` holds the QLM file's picture, each color read from the format's words.
bool ShowsQlm(const QImage& image, const QByteArray& file) {
  if (image.width() != kSide || image.height() != kSide) return false;
  const auto* words = reinterpret_cast<const unsigned char*>(file.constData()) + 4;
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const unsigned char* at = words + 2 * (y * kSide + x);
      const unsigned word = unsigned(at[0]) << 8 | at[1];
      const QRgb pixel = image.pixel(x, y);
      if (qRed(pixel) != Shown((word >> 6) & 31) || qGreen(pixel) != Shown(word >> 11) ||
          qBlue(pixel) != Shown((word >> 1) & 31)) {
        return false;
      }
    }
  }
  return true;
}

// Seconds a load, over `loads` loads.
double Time(const QByteArray& data, const char* format, int loads) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < loads; ++i) {
    QImage image;
    if (!image.loadFromData(data, format)) abort();
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return took.count() / loads;
}

}  // namespace

int main(int argc, char** argv) {
  const int loads = argc > 1 ? atoi(argv[1]) : 200;
  if (loads <= 0) {
    fprintf(stderr, "usage: %s [LOADS]\n", argv[0]);
    return 2;
  }
  QCoreApplication::setLibraryPaths({QStringLiteral(SPIQLM_QT_PLUGINS)});
  const QByteArray qlm = MakeQlm();
  QImage fromQlm;
  if (!fromQlm.loadFromData(qlm, "qlm") || !ShowsQlm(fromQlm, qlm)) {
    fprintf(stderr, "%s: the plug-in in %s did not read the QLM picture right\n", argv[0],
            SPIQLM_QT_PLUGINS);
    return 1;
  }
  // The same picture as a 24-bit BMP, what Qt's writer makes of an opaque picture.
  QByteArray bmp;
  QBuffer buffer(&bmp);
  buffer.open(QIODevice::WriteOnly);
  QImage fromBmp;
  if (!QImageWriter(&buffer, "bmp").write(fromQlm) || !fromBmp.loadFromData(bmp, "bmp") ||
      !ShowsQlm(fromBmp, qlm)) {
    fprintf(stderr, "%s: the BMP picture does not read back as the QLM one\n", argv[0]);
    return 1;
  }
  // Which reader answers when nothing names the format, as for a file of unknown type.
  QBuffer probe(const_cast<QByteArray*>(&qlm));
  probe.open(QIODevice::ReadOnly);
  if (QImageReader::imageFormat(&probe) != "qlm") {
    fprintf(stderr, "%s: the QLM picture is not found by its content\n", argv[0]);
    return 1;
  }

  constexpr int kRounds = 5;
  struct Row {
    const char* what;
    const QByteArray* data;
    const char* format;
  } rows[] = {
      {"QLM, format named", &qlm, "qlm"},
      {"BMP, format named", &bmp, "bmp"},
      {"QLM, found by content", &qlm, nullptr},
      {"BMP, found by content", &bmp, nullptr},
  };
  printf(
      "Qt %s, QImage::loadFromData of a %d x %d picture from memory, the fastest of %d "
      "rounds of %d loads: QLM %d bytes, BMP %d bytes\n\n",
      qVersion(), kSide, kSide, kRounds, loads, int(qlm.size()), int(bmp.size()));
  printf("| read | time a load | time / BMP's |\n| --- | ---: | ---: |\n");
  // Rounds take the readers in turn, so that a busy moment of the machine falls on each alike.
  double times[4] = {1e9, 1e9, 1e9, 1e9};
  for (int round = 0; round < kRounds; ++round) {
    for (int i = 0; i < 4; ++i)
      times[i] = qMin(times[i], Time(*rows[i].data, rows[i].format, loads));
  }
  for (int i = 0; i < 4; ++i) {
    const double bmpTime = times[i | 1];
    printf("| %s | %.3f ms | %.2f |\n", rows[i].what, times[i] * 1e3, times[i] / bmpTime);
  }
  return 0;
}
