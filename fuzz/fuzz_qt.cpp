// The Qt image plug-in's handler on arbitrary bytes, through QImageReader as Qt programs call
// it. The handler is compiled in as a static plug-in (the same source as the installed one), and
// Qt's plug-in folders are emptied, so only ours and Qt's built-in readers are asked. The input
// is the file, then one control byte at its end:
//
//   bit 0  the device is a stream (sequential, no length) instead of a buffer
//   bit 1  the format "qlm" is named to the reader
//
// Checked against an independent reading of the header and the file's length:
//   - on a buffer, canRead by content says yes exactly for a well-formed file, and leaves the
//     buffer's position where it was; a content-detected format is "qlm" exactly then;
//   - size() gives the header's sides whenever the header is within the limits;
//   - read succeeds exactly for a well-formed file (on a stream, the format named), and gives
//     the picture's sides and every pixel's color as the format says, or a null image for a
//     picture of no pixels.
// A broken invariant aborts.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QLoggingCategory>
#include <QtPlugin>

Q_IMPORT_PLUGIN(QlmImagePlugin)

namespace {

void Require(bool condition, const char* what) {
  if (condition) return;
  fprintf(stderr, "broken invariant: %s\n", what);
  abort();
}

// A buffer that says it is a stream: its length is unknown to its reader, and it cannot seek.
class Stream : public QIODevice {
 public:
  explicit Stream(const QByteArray& data) : data_(data) { open(QIODevice::ReadOnly); }
  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override {
    return data_.size() - at_ + QIODevice::bytesAvailable();
  }

 protected:
  qint64 readData(char* out, qint64 size) override {
    const qint64 n = qMin(size, qint64(data_.size()) - at_);
    memcpy(out, data_.constData() + at_, size_t(n));
    at_ += n;
    return n;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  QByteArray data_;
  qint64 at_ = 0;
};

int Shown(unsigned field) {
  return int((field << 3) | (field >> 2));
}

void CheckPixels(const QImage& image, const uint8_t* words, uint32_t width, uint32_t height) {
  Require(image.width() == int(width) && image.height() == int(height), "the header's sides");
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t* at = words + 2 * (size_t(y) * width + x);
      const unsigned word = unsigned(at[0]) << 8 | at[1];
      const QRgb pixel = image.pixel(int(x), int(y));
      Require(qRed(pixel) == Shown((word >> 6) & 31) && qGreen(pixel) == Shown(word >> 11) &&
                  qBlue(pixel) == Shown((word >> 1) & 31) && qAlpha(pixel) == 255,
              "each pixel's color");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Only the plug-in compiled in, and none of its warnings on every refused input.
  QCoreApplication::setLibraryPaths({});
  QLoggingCategory::setFilterRules(QStringLiteral("spiqlm.qt.warning=false"));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const unsigned control = data[size - 1];
  const bool stream = (control & 1) != 0, named = (control & 2) != 0;
  const QByteArray file(reinterpret_cast<const char*>(data), int(size - 1));
  const size_t length = size - 1;

  const bool header = length >= 4;
  const uint32_t width = header ? uint32_t(data[0]) << 8 | data[1] : 0;
  const uint32_t height = header ? uint32_t(data[2]) << 8 | data[3] : 0;
  const bool within = header && width <= 512 && height <= 512;
  const bool wellFormed = within && length == 4 + 2 * size_t(width) * height;

  QBuffer buffer;
  Stream pipe(file);
  buffer.setData(file);
  buffer.open(QIODevice::ReadOnly);
  QIODevice* device = stream ? static_cast<QIODevice*>(&pipe) : &buffer;
  QImageReader reader(device, named ? QByteArray("qlm") : QByteArray());
  if (!stream) {
    const bool ours = reader.canRead() && reader.format() == "qlm";
    Require(buffer.pos() == 0, "canRead leaves the buffer where it was");
    Require(ours == wellFormed, "canRead says yes exactly for a well-formed file");
  }
  const bool readable = wellFormed && (named || !stream);
  if (within && (named || readable)) {
    Require(reader.size() == QSize(int(width), int(height)), "size() from the header");
  }
  QImage image;
  const bool read = reader.read(&image);
  if (!readable) {
    // Unnamed, Qt's built-in readers may take bytes that are not ours.
    if (named) Require(!read && image.isNull(), "a bad file named QLM refused");
    return 0;
  }
  Require(read, "a well-formed file read");
  if (width == 0 || height == 0) {
    Require(image.isNull(), "no pixels, a null image");
  } else {
    CheckPixels(image, data + 4, width, height);
  }
  return 0;
}
