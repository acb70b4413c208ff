#include "desktop/qt/qlm_image_plugin.h"

#include <QIODevice>
#include <QImage>
#include <QLoggingCategory>
#include <QSize>
#include <QVariant>

#include <stdint.h>

#include "common/common.h"
#include "qlm.h"

// QImageReader and QImageWriter keep no handler's reason, only "Unable to read image data";
// ours go to this category, in spihost's words, for whoever runs the program with its warnings.
Q_LOGGING_CATEGORY(lcQlm, "spiqlm.qt", QtWarningMsg)

namespace {

// Decoded into the format Qt paints from without converting it: 32-bit words 0xffRRGGBB,
// which on a little-endian machine lie in memory as blue, green, red, 255, the library's BGRA8.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr QImage::Format kFormat = QImage::Format_RGB32;
constexpr qlm_layout kLayout = QLM_BGRA8;
#else
constexpr QImage::Format kFormat = QImage::Format_RGB888;
constexpr qlm_layout kLayout = QLM_RGB8;
#endif

// The header, read without moving the device; false when fewer than its 4 bytes are there or
// a side is above the limit.
bool PeekHeader(QIODevice* device, qlm_info* info) {
  if (device == nullptr) return false;
  const QByteArray head = device->peek(QLM_HEADER_SIZE);
  return qlm_read_header(head.constData(), size_t(head.size()), info) == QLM_OK;
}

// Bytes from the device's position to its end, for a device whose length is known.
uint64_t Remaining(QIODevice* device) {
  const qint64 left = device->size() - device->pos();
  return left > 0 ? uint64_t(left) : 0;
}

// Reads `size` bytes, waiting on a stream for the bytes still on their way. false on a
// failed read or an end before them.
bool ReadExactly(QIODevice* device, char* out, qint64 size) {
  while (size > 0) {
    const qint64 got = device->read(out, size);
    if (got < 0) return false;
    if (got == 0 && !(device->isSequential() && device->waitForReadyRead(30000))) return false;
    out += got;
    size -= got;
  }
  return true;
}

bool Refuse(const QString& why) {
  qCWarning(lcQlm, "QLM image: %s", qUtf8Printable(why));
  return false;
}

// In the words spihost and the gdk-pixbuf loader use (common.h).
bool Refuse(const std::string& why) {
  return Refuse(QString::fromStdString(why));
}

}  // namespace

bool QlmImageHandler::canRead(QIODevice* device) {
  qlm_info info = {0, 0};
  return device != nullptr && !device->isSequential() && PeekHeader(device, &info) &&
         qlm_check_size(&info, Remaining(device)) == QLM_OK;
}

bool QlmImageHandler::canRead() const {
  QIODevice* device = this->device();
  if (device == nullptr) return false;
  // A stream's length is unknown until it ends: only the caller's word makes it ours. Its
  // header is judged once it has arrived.
  bool ours;
  if (device->isSequential()) {
    qlm_info info = {0, 0};
    ours = format() == "qlm" &&
           (device->bytesAvailable() < QLM_HEADER_SIZE || PeekHeader(device, &info));
  } else {
    ours = canRead(device);
  }
  if (ours) setFormat("qlm");
  return ours;
}

bool QlmImageHandler::read(QImage* image) {
  QIODevice* device = this->device();
  if (device == nullptr || image == nullptr) return false;
  QByteArray file(QLM_HEADER_SIZE, Qt::Uninitialized);
  const bool stream = device->isSequential();
  const uint64_t length = stream ? 0 : Remaining(device);
  if (!ReadExactly(device, file.data(), QLM_HEADER_SIZE)) {
    return Refuse(stream ? QStringLiteral("the stream ends before its 4-byte header")
                         : QString::fromStdString(NoQlmHeaderWords(length)));
  }
  qlm_info info = {0, 0};
  if (qlm_read_header(file.constData(), size_t(file.size()), &info) != QLM_OK) {
    return Refuse(QlmSidesWords(info.width, info.height));
  }
  const qint64 size = qint64(qlm_file_size(&info));
  if (!stream && qlm_check_size(&info, length) != QLM_OK) {
    return Refuse(QlmSizeWords(info.width, info.height, length, uint64_t(size)));
  }
  file.resize(int(size));
  if (!ReadExactly(device, file.data() + QLM_HEADER_SIZE, size - QLM_HEADER_SIZE)) {
    return Refuse(QStringLiteral("the stream ends before the %1 bytes of a %2 QLM image")
                      .arg(size)
                      .arg(QString::fromStdString(Sides(info.width, info.height))));
  }
  // On a stream, the bytes already come after the picture are all that can be seen of a
  // longer file.
  if (stream && device->bytesAvailable() > 0) {
    return Refuse(QStringLiteral("more bytes follow the %1 bytes of a %2 QLM image")
                      .arg(size)
                      .arg(QString::fromStdString(Sides(info.width, info.height))));
  }
  // Qt has no picture of no pixels but the null image: a 0 x 0 file reads as one, without an
  // error, as the valid file it is.
  if (info.width == 0 || info.height == 0) {
    *image = QImage();
    return true;
  }
  QImage decoded(int(info.width), int(info.height), kFormat);
  if (decoded.isNull()) return Refuse(QStringLiteral("no memory for the picture"));
  const int status = qlm_decode(file.constData(), size_t(size), kLayout, decoded.bits(),
                                ptrdiff_t(decoded.bytesPerLine()));
  if (status != QLM_OK) return Refuse(QString::fromUtf8(qlm_strerror(status)));
  *image = decoded;
  return true;
}

bool QlmImageHandler::write(const QImage& image) {
  QIODevice* device = this->device();
  if (device == nullptr) return false;
  const qlm_info info = {uint32_t(image.width()), uint32_t(image.height())};
  if (info.width > QLM_MAX_SIDE || info.height > QLM_MAX_SIDE) {
    return Refuse(QStringLiteral("picture is %1; a QLM image is at most 512 x 512")
                      .arg(QString::fromStdString(Sides(info.width, info.height))));
  }
  // A sub-type misspelt must not quietly give the other one.
  if (!subtype_.isEmpty() && subtype_ != "rounded" && subtype_ != "dithered") {
    return Refuse(QStringLiteral("sub-type \"%1\" is not one of QLM's: rounded, dithered")
                      .arg(QString::fromUtf8(subtype_)));
  }
  // Alpha goes as it goes in Qt's own opaque formats: the colors stay, their alpha is dropped.
  const QImage pixels = image.convertToFormat(kFormat);
  QByteArray file(int(qlm_file_size(&info)), Qt::Uninitialized);
  const int status = qlm_encode(
      pixels.constBits(), info.width, info.height, ptrdiff_t(pixels.bytesPerLine()), kLayout,
      subtype_ == "dithered" ? QLM_ENCODE_DITHER : 0u, file.data(), size_t(file.size()));
  if (status != QLM_OK) return Refuse(QString::fromUtf8(qlm_strerror(status)));
  return device->write(file) == file.size();
}

QVariant QlmImageHandler::option(ImageOption option) const {
  switch (option) {
    case Size:
    case ImageFormat: {
      qlm_info info = {0, 0};
      if (!PeekHeader(device(), &info)) return QVariant();
      if (option == ImageFormat) return int(kFormat);
      return QSize(int(info.width), int(info.height));
    }
    case SubType:
      return subtype_.isEmpty() ? QByteArray("rounded") : subtype_;
    case SupportedSubTypes:
      return QVariant::fromValue(QList<QByteArray>{"rounded", "dithered"});
    default:
      return QVariant();
  }
}

void QlmImageHandler::setOption(ImageOption option, const QVariant& value) {
  if (option == SubType) subtype_ = value.toByteArray();
}

bool QlmImageHandler::supportsOption(ImageOption option) const {
  return option == Size || option == ImageFormat || option == SubType ||
         option == SupportedSubTypes;
}

QImageIOPlugin::Capabilities QlmImagePlugin::capabilities(QIODevice* device,
                                                          const QByteArray& format) const {
  if (format == "qlm") return CanRead | CanWrite;
  // Asked by content: a writer always names its format, so only reading is offered.
  if (!format.isEmpty() || device == nullptr || !device->isOpen()) return {};
  return device->isReadable() && QlmImageHandler::canRead(device) ? CanRead : Capabilities();
}

QImageIOHandler* QlmImagePlugin::create(QIODevice* device, const QByteArray& format) const {
  auto* handler = new QlmImageHandler;
  handler->setDevice(device);
  handler->setFormat(format);
  return handler;
}
