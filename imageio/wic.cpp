// Pictures on Windows through the system's own codecs, the Windows Imaging Component, so that
// spihost.exe stays one file with no library of ours beside it: PNG, JPEG, GIF and TIFF, which
// every Windows decodes, WebP and HEIF where the system has their codecs, and whatever else a
// codec installed there recognises. The first frame, with alpha kept (premultiplied layouts
// divided out) and 16-bit samples kept at 16 bits; a GIF's first frame placed on its logical
// screen as the libraries' builds place it. PNG is written through the system's encoder too.
#include <windows.h>
#include <wincodec.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "common/common.h"
#include "imageio/readers.h"

namespace {

// Owns one COM interface pointer.
template <typename Interface>
struct Com {
  Interface* p = nullptr;
  Com() = default;
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  ~Com() {
    if (p != nullptr) p->Release();
  }
  Interface* operator->() const { return p; }
};

struct Container {
  const char* format;
  GUID guid;
};

const Container kContainers[] = {
    {"PNG", GUID_ContainerFormatPng},     {"JPEG", GUID_ContainerFormatJpeg},
    {"GIF", GUID_ContainerFormatGif},     {"TIFF", GUID_ContainerFormatTiff},
    {"WebP", GUID_ContainerFormatWebp},   {"HEIF", GUID_ContainerFormatHeif},
    {"BMP", GUID_ContainerFormatBmp},     {"ICO", GUID_ContainerFormatIco},
    {"JPEG XR", GUID_ContainerFormatWmp}, {"DDS", GUID_ContainerFormatDds},
    {"DNG", GUID_ContainerFormatAdng},
};

const Container* ContainerNamed(const char* format) {
  for (const Container& container : kContainers)
    if (strcmp(container.format, format) == 0) return &container;
  return nullptr;
}

std::string HresultText(HRESULT result, const std::string& format) {
  switch (result) {
    case WINCODEC_ERR_BADHEADER:
      return "its header is damaged";
    case WINCODEC_ERR_BADIMAGE:
    case WINCODEC_ERR_BADSTREAMDATA:
      return "its image data is damaged";
    case WINCODEC_ERR_STREAMREAD:
    case WINCODEC_ERR_STREAMNOTAVAILABLE:
      return "the file ends before the picture does";
    case WINCODEC_ERR_UNKNOWNIMAGEFORMAT:
      return "the system's decoder does not know it as " + Article(format.c_str()) + " " + format +
             " (it may be truncated or damaged)";
    case WINCODEC_ERR_COMPONENTNOTFOUND:
      return "this system has no codec for " + format;
    case E_OUTOFMEMORY:
      return "out of memory";
    default:
      break;
  }
  const std::string text = SystemText(DWORD(result));
  char code[32];
  snprintf(code, sizeof code, "error 0x%08lX", static_cast<unsigned long>(result));
  return text.empty() ? std::string(code) : text + " (" + code + ")";
}

// COM for this thread, then the factory; the reason in words if either fails.
bool Factory(const char* format, Com<IWICImagingFactory>* factory, std::string* why) {
  HRESULT result = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // Another apartment kind already chosen on this thread serves just as well.
  if (FAILED(result) && result != RPC_E_CHANGED_MODE) {
    *why = std::string(format) + " is not available here: COM cannot start (" +
           HresultText(result, format) + ")";
    return false;
  }
  result = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                            IID_IWICImagingFactory, reinterpret_cast<void**>(&factory->p));
  if (FAILED(result)) {
    *why = std::string(format) +
           " is not available here: the Windows Imaging Component cannot start (" +
           HresultText(result, format) + ")";
    return false;
  }
  return true;
}

bool Fail(const std::string& format, const char* doing, HRESULT result, std::string* why) {
  *why = format + ": cannot " + doing + " it: " + HresultText(result, format);
  return false;
}

// A stream over the caller's bytes, which outlive it.
HRESULT MemoryStream(IWICImagingFactory* factory, const unsigned char* bytes, size_t size,
                     Com<IWICStream>* stream) {
  if (size > 0xFFFFFFFFu) return E_OUTOFMEMORY;
  HRESULT result = factory->CreateStream(&stream->p);
  if (SUCCEEDED(result)) {
    result = (*stream)->InitializeFromMemory(const_cast<BYTE*>(bytes), DWORD(size));
  }
  return result;
}

// Where a GIF's first frame lies on its logical screen, from the codec's metadata; the frame
// alone (at 0, 0 on a screen its size) where the codec does not say.
struct Placement {
  UINT left = 0, top = 0, width = 0, height = 0;
};

UINT MetadataNumber(IWICMetadataQueryReader* reader, const wchar_t* name, UINT fallback) {
  PROPVARIANT value;
  PropVariantInit(&value);
  UINT number = fallback;
  if (reader != nullptr && SUCCEEDED(reader->GetMetadataByName(name, &value)) &&
      value.vt == VT_UI2) {
    number = value.uiVal;
  }
  PropVariantClear(&value);
  return number;
}

Placement GifPlacement(IWICBitmapDecoder* decoder, IWICBitmapFrameDecode* frame, UINT width,
                       UINT height) {
  Com<IWICMetadataQueryReader> screen, image;
  decoder->GetMetadataQueryReader(&screen.p);
  frame->GetMetadataQueryReader(&image.p);
  Placement place;
  place.left = MetadataNumber(image.p, L"/imgdesc/Left", 0);
  place.top = MetadataNumber(image.p, L"/imgdesc/Top", 0);
  // The screen grows to hold a frame that reaches past it, as browsers do.
  place.width = std::max(MetadataNumber(screen.p, L"/logscrdesc/Width", 0), place.left + width);
  place.height = std::max(MetadataNumber(screen.p, L"/logscrdesc/Height", 0), place.top + height);
  return place;
}

// One row in a layout the system gives: `channels` samples a pixel, of 1 or 2 bytes each
// (little-endian), alpha last when there are 4; gray when there is one.
void StoreRow(const unsigned char* row, UINT width, size_t channels, size_t sampleBytes,
              uint16_t* rgb, uint16_t* alpha) {
  for (UINT x = 0; x < width; ++x, rgb += 3) {
    uint32_t samples[4] = {0, 0, 0, 65535};
    for (size_t c = 0; c < channels; ++c) {
      const unsigned char* at = row + (size_t(x) * channels + c) * sampleBytes;
      samples[c] = sampleBytes == 2 ? LittleU16(at) : at[0] * 257u;
    }
    if (channels == 1) samples[1] = samples[2] = samples[0];
    for (int c = 0; c < 3; ++c) rgb[c] = static_cast<uint16_t>(samples[c]);
    alpha[x] = static_cast<uint16_t>(samples[3]);
  }
}

// The first frame of `decoder`'s picture into `picture`.
bool ReadFrame(IWICImagingFactory* factory, IWICBitmapDecoder* decoder, const std::string& format,
               Picture* picture, std::string* why) {
  Com<IWICBitmapFrameDecode> frame;
  HRESULT result = decoder->GetFrame(0, &frame.p);
  UINT width = 0, height = 0;
  WICPixelFormatGUID pixels;
  if (SUCCEEDED(result)) result = frame->GetSize(&width, &height);
  if (SUCCEEDED(result)) result = frame->GetPixelFormat(&pixels);
  if (FAILED(result)) return Fail(format, "read", result, why);
  Placement place = {0, 0, width, height};
  if (format == "GIF") place = GifPlacement(decoder, frame.p, width, height);
  if (!CheckPictureSize(format.c_str(), place.width, place.height, why)) return false;

  // Deep layouts are copied as they are; everything else is converted to 8-bit RGBA.
  size_t channels = 4, sampleBytes = 2;
  const bool premultiplied = IsEqualGUID(pixels, GUID_WICPixelFormat64bppPRGBA);
  if (IsEqualGUID(pixels, GUID_WICPixelFormat16bppGray)) {
    channels = 1;
  } else if (IsEqualGUID(pixels, GUID_WICPixelFormat48bppRGB)) {
    channels = 3;
  } else if (!IsEqualGUID(pixels, GUID_WICPixelFormat64bppRGBA) && !premultiplied) {
    sampleBytes = 1;
  }
  Com<IWICFormatConverter> converter;
  IWICBitmapSource* source = frame.p;
  if (sampleBytes == 1) {
    result = factory->CreateFormatConverter(&converter.p);
    if (SUCCEEDED(result)) {
      result = converter->Initialize(frame.p, GUID_WICPixelFormat32bppRGBA, WICBitmapDitherTypeNone,
                                     nullptr, 0, WICBitmapPaletteTypeCustom);
    }
    if (FAILED(result)) return Fail(format, "convert", result, why);
    source = converter.p;
  }
  const UINT stride = width * UINT(channels * sampleBytes);
  std::vector<unsigned char> row(stride);
  std::vector<uint16_t> rgb(size_t(width) * 3), alpha(width);
  StartPicture(place.width, place.height, picture, true);
  // What the frame does not cover is transparent.
  std::fill(picture->alpha.begin(), picture->alpha.end(), uint16_t(0));
  for (UINT y = 0; y < height; ++y) {
    const WICRect rect = {0, INT(y), INT(width), 1};
    result = source->CopyPixels(&rect, stride, stride, row.data());
    if (FAILED(result)) return Fail(format, "read", result, why);
    StoreRow(row.data(), width, channels, sampleBytes, rgb.data(), alpha.data());
    const size_t at = size_t(place.top + y) * place.width + place.left;
    std::copy(rgb.begin(), rgb.end(), picture->rgb.begin() + long(3 * at));
    std::copy(alpha.begin(), alpha.end(), picture->alpha.begin() + long(at));
  }
  if (premultiplied) Unpremultiply(picture);
  return true;
}

// A picture of `format`, whose signature its bytes show, through that format's decoder.
bool ReadAs(const char* format, const unsigned char* bytes, size_t size, Picture* picture,
            std::string* why) {
  Com<IWICImagingFactory> factory;
  if (!Factory(format, &factory, why)) return false;
  Com<IWICStream> stream;
  HRESULT result = MemoryStream(factory.p, bytes, size, &stream);
  Com<IWICBitmapDecoder> decoder;
  if (SUCCEEDED(result)) {
    result = factory->CreateDecoder(ContainerNamed(format)->guid, nullptr, &decoder.p);
    if (result == WINCODEC_ERR_COMPONENTNOTFOUND) {
      *why = Article(format) + " " + format + " picture, but " + HresultText(result, format);
      return false;
    }
  }
  if (SUCCEEDED(result)) result = decoder->Initialize(stream.p, WICDecodeMetadataCacheOnDemand);
  if (FAILED(result)) return Fail(format, "read", result, why);
  return ReadFrame(factory.p, decoder.p, format, picture, why);
}

}  // namespace

bool ReadPng(const unsigned char* bytes, size_t size, Picture* picture, std::string* why) {
  return ReadAs("PNG", bytes, size, picture, why);
}

bool ReadJpeg(const unsigned char* bytes, size_t size, Picture* picture, std::string* why) {
  return ReadAs("JPEG", bytes, size, picture, why);
}

bool ReadWebp(const unsigned char* bytes, size_t size, Picture* picture, std::string* why) {
  return ReadAs("WebP", bytes, size, picture, why);
}

bool ReadTiff(const unsigned char* bytes, size_t size, Picture* picture, std::string* why) {
  return ReadAs("TIFF", bytes, size, picture, why);
}

bool ReadGif(const unsigned char* bytes, size_t size, Picture* picture, std::string* why) {
  return ReadAs("GIF", bytes, size, picture, why);
}

bool ReadWithSystemCodecs(const unsigned char* bytes, size_t size, Picture* picture,
                          std::string* why) {
  Com<IWICImagingFactory> factory;
  std::string unused;
  if (!Factory("a picture", &factory, &unused)) return false;
  Com<IWICStream> stream;
  Com<IWICBitmapDecoder> decoder;
  HRESULT result = MemoryStream(factory.p, bytes, size, &stream);
  if (SUCCEEDED(result)) {
    result = factory->CreateDecoderFromStream(stream.p, nullptr, WICDecodeMetadataCacheOnDemand,
                                              &decoder.p);
  }
  GUID guid;
  if (FAILED(result) || FAILED(decoder->GetContainerFormat(&guid))) return false;
  const char* format = "the system's codecs";
  for (const Container& container : kContainers)
    if (IsEqualGUID(container.guid, guid)) format = container.format;
  if (!ReadFrame(factory.p, decoder.p, format, picture, why)) return false;
  picture->format = format;
  return true;
}

bool CodecAvailable(const char* format, std::string* why) {
  const Container* container = ContainerNamed(format);
  if (container == nullptr) return true;  // one of our own readers
  Com<IWICImagingFactory> factory;
  if (!Factory(format, &factory, why)) return false;
  Com<IWICBitmapDecoder> decoder;
  const HRESULT result = factory->CreateDecoder(container->guid, nullptr, &decoder.p);
  if (SUCCEEDED(result)) return true;
  *why = std::string(format) + " is not available here: " + HresultText(result, format);
  return false;
}

bool PngAvailable(std::string* why) {
  return CodecAvailable("PNG", why);
}

bool EncodePng(const unsigned char* samples, uint32_t width, uint32_t height, int channels,
               PngRows rows, std::vector<unsigned char>* file, std::string* why) {
  Com<IWICImagingFactory> factory;
  if (!Factory("PNG", &factory, why)) return false;
  // The encoder's native layouts are blue-green-red, and alpha after them.
  const size_t step = size_t(channels);
  const UINT stride = width * UINT(step);
  std::vector<unsigned char> bgr(size_t(stride) * height);
  for (size_t i = 0; i < bgr.size(); i += step) {
    bgr[i] = samples[i + 2], bgr[i + 1] = samples[i + 1], bgr[i + 2] = samples[i];
    if (step == 4) bgr[i + 3] = samples[i + 3];
  }
  const WICPixelFormatGUID wanted =
      step == 4 ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat24bppBGR;
  Com<IStream> stream;
  HRESULT result = CreateStreamOnHGlobal(nullptr, TRUE, &stream.p);
  Com<IWICBitmapEncoder> encoder;
  if (SUCCEEDED(result))
    result = factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder.p);
  if (SUCCEEDED(result)) result = encoder->Initialize(stream.p, WICBitmapEncoderNoCache);
  Com<IWICBitmapFrameEncode> frame;
  Com<IPropertyBag2> options;
  if (SUCCEEDED(result)) result = encoder->CreateNewFrame(&frame.p, &options.p);
  if (SUCCEEDED(result) && rows == PngRows::kUnfiltered) {
    // A preference only: an encoder without the option writes filtered rows, as valid.
    PROPBAG2 option = {};
    option.pstrName = const_cast<LPOLESTR>(L"FilterOption");
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_UI1;
    value.bVal = WICPngFilterNone;
    options->Write(1, &option, &value);
  }
  if (SUCCEEDED(result)) result = frame->Initialize(options.p);
  if (SUCCEEDED(result)) result = frame->SetSize(width, height);
  WICPixelFormatGUID format = wanted;
  if (SUCCEEDED(result)) result = frame->SetPixelFormat(&format);
  if (SUCCEEDED(result) && !IsEqualGUID(format, wanted)) {
    result = WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
  }
  if (SUCCEEDED(result)) result = frame->WritePixels(height, stride, UINT(bgr.size()), bgr.data());
  if (SUCCEEDED(result)) result = frame->Commit();
  if (SUCCEEDED(result)) result = encoder->Commit();
  STATSTG status;
  if (SUCCEEDED(result)) result = stream->Stat(&status, STATFLAG_NONAME);
  HGLOBAL memory = nullptr;
  if (SUCCEEDED(result)) result = GetHGlobalFromStream(stream.p, &memory);
  if (FAILED(result)) return Fail("PNG", "write", result, why);
  const unsigned char* start = static_cast<unsigned char*>(GlobalLock(memory));
  if (start == nullptr) return Fail("PNG", "write", E_OUTOFMEMORY, why);
  file->assign(start, start + status.cbSize.QuadPart);
  GlobalUnlock(memory);
  return true;
}
