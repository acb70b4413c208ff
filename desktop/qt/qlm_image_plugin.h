// The Qt image plug-in for QLM pictures, one source for Qt 5 and Qt 6: QImageReader and
// QImageWriter find it in Qt's imageformats folder under the key "qlm" and the MIME type
// image/x-qlm. A QLM file has no magic number, so a device is ours only when its header is
// within the limits and its length is exactly the picture's; on a stream, whose length is
// unknown, only when the caller names the format "qlm".
#ifndef SPIQLM_DESKTOP_QT_QLM_IMAGE_PLUGIN_H
#define SPIQLM_DESKTOP_QT_QLM_IMAGE_PLUGIN_H

#include <QImageIOHandler>
#include <QImageIOPlugin>

// Reads and writes one QLM picture on a device. It keeps nothing but its options, so each
// reader's handler can run on its own thread.
class QlmImageHandler : public QImageIOHandler {
 public:
  bool canRead() const override;
  bool read(QImage* image) override;
  bool write(const QImage& image) override;
  QVariant option(ImageOption option) const override;
  void setOption(ImageOption option, const QVariant& value) override;
  bool supportsOption(ImageOption option) const override;

  // Whether the device holds a QLM file from its position to its end. It only peeks: the
  // device's position is left where it was.
  static bool canRead(QIODevice* device);

 private:
  QByteArray subtype_;  // SubType: "rounded" (or none) or "dithered" (QLM_ENCODE_DITHER)
};

class QlmImagePlugin : public QImageIOPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "qlm.json")

 public:
  Capabilities capabilities(QIODevice* device, const QByteArray& format) const override;
  QImageIOHandler* create(QIODevice* device, const QByteArray& format) const override;
};

#endif  // SPIQLM_DESKTOP_QT_QLM_IMAGE_PLUGIN_H
