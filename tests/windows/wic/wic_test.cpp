// QlmWic.dll as Windows programs meet it, with Wine's own windowscodecs as the client: after
// DllRegisterServer, the imaging factory finds our decoder by itself for QLM streams and files,
// and gives the pixels an independent reading of the words gives, whole, in rectangles, at odd
// strides and converted to 32bppBGRA; other formats still reach their own codecs, and damaged
// or foreign files are refused by ours; the thumbnail and property handlers named under .qlm
// give the right bitmap and values; every object is released and the DLL unloadable; and
// DllUnregisterServer leaves the registry exactly as it found it. Ends with "N passed,
// N failed".
//   wic_test QlmWic.dll             all of the above
//   wic_test --dump FILE            the registry dump, for the regsvr32 check
//   wic_test --registered           a QLM file decoded through WIC alone, as regsvr32 left it
#include <windows.h>
#include <wincodec.h>
#include <shlwapi.h>
#include <shlobj.h>
#include <thumbcache.h>
#include <propsys.h>

#include <stdio.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Counts shared by every check in the file; wmain prints them at the end and returns 1 when any
// check failed.
int passed = 0, failed = 0;

// A passing check is counted silently and only a failure prints its description. No check stops
// the run, so later checks still run after an earlier one fails.
void Check(bool ok, const std::string& what) {
  if (ok) {
    ++passed;
    return;
  }
  ++failed;
  printf("FAILED: %s\n", what.c_str());
}

// Formats an HRESULT as "0x" and eight lowercase hex digits, e.g. S_OK as "0x00000000". The eleven
// characters with the terminator fit the 16-byte buffer.
std::string Hex(HRESULT hr) {
  char text[16];
  snprintf(text, sizeof(text), "0x%08lx", static_cast<unsigned long>(hr));
  return text;
}

// The message always names both the result and the one wanted, but Check prints it only on a
// mismatch.
void CheckHr(HRESULT got, HRESULT wanted, const std::string& what) {
  Check(got == wanted, what + ": " + Hex(got) + ", not " + Hex(wanted));
}

// The decoder's identity, as the DLL registers it; written here again so a change there shows.
const CLSID kDecoderClsid = {
    0xFD944D4E, 0x970B, 0x46B9, {0x92, 0xED, 0x88, 0xBD, 0x18, 0xD7, 0xAF, 0xA5}};
// Compared with GetContainerFormat to tell a decoder of ours from the system's codecs, both when
// ours must be chosen and when it must not be.
const GUID kContainerFormat = {
    0x72498EAD, 0xD2B7, 0x43B8, {0x96, 0x9E, 0x37, 0xF4, 0x3E, 0xBA, 0x00, 0x1A}};
// Format ID of the property keys read in CheckProperties, paired there with pids 3, 4, 13 and 7.
const GUID kImageProperties = {
    0x6444048F, 0x4C8B, 0x11D1, {0x8B, 0x70, 0x08, 0x00, 0x36, 0xB1, 0x1A, 0x03}};

// --- QLM files and their pixels, read here without libqlm -----------------------------------

struct Qlm {
  // The size written into the header, and the whole file: header and pixel words.
  uint32_t width, height;
  std::vector<uint8_t> bytes;
};

// Words from a fixed generator: every channel value and the unused bit turn up.
Qlm MakeQlm(uint32_t width, uint32_t height, uint32_t seed = 1) {
  // The header is four bytes: width, then height, each as a big-endian 16-bit number. For example,
  // a width of 474 is written as 0x01, 0xDA.
  Qlm q{
      width, height, {uint8_t(width >> 8), uint8_t(width), uint8_t(height >> 8), uint8_t(height)}};
  // The seed is mixed with the size, so each size in the tables gets its own words, and a
  // different seed gives other words at the same size.
  uint32_t state = seed * 2654435761u + width * 40503u + height;
  for (uint32_t i = 0; i < width * height; ++i) {
    // Each linear-congruential step gives one pixel word, the state's top 16 bits, stored high
    // byte first. A file is therefore always 4 + 2 * width * height bytes, e.g. 2734 for 35 x 39.
    state = state * 1664525u + 1013904223u;
    q.bytes.push_back(uint8_t(state >> 24));
    q.bytes.push_back(uint8_t(state >> 16));
  }
  return q;
}

// Widens a 5-bit channel to 8 bits by repeating its top bits in the low three: 0 gives 0, 31 gives
// 255, 16 gives 128 | 4 = 132.
uint8_t Expand(uint32_t c) {
  return uint8_t((c << 3) | (c >> 2));
}

// Blue, green, red of pixel (x, y): green in bits 15-11, red 10-6, blue 5-1.
void ExpectedBgr(const Qlm& q, uint32_t x, uint32_t y, uint8_t bgr[3]) {
  // The four header bytes come first, then two bytes per pixel in row order. Pixel (2, 1) of a
  // 35-wide file starts at 4 + 2 * 37 = 78.
  const size_t at = 4 + 2 * (size_t(y) * q.width + x);
  // The word is read high byte first, matching MakeQlm. Bit 0 is the unused bit and is never read.
  const uint32_t word = uint32_t(q.bytes[at]) << 8 | q.bytes[at + 1];
  bgr[0] = Expand((word >> 1) & 31);
  bgr[1] = Expand((word >> 11) & 31);
  bgr[2] = Expand((word >> 6) & 31);
}

// --- COM helpers -------------------------------------------------------------------------------

template <typename T>
void Release(T*& p) {
  // Nulls the pointer, so releasing twice is harmless and the same variable can serve again as an
  // out parameter.
  if (p != nullptr) p->Release();
  p = nullptr;
}

IStream* MemoryStream(const std::vector<uint8_t>& bytes) {
  // An empty vector passes null rather than the data pointer of no bytes; the "empty" case in
  // CheckNotQlm relies on this.
  return SHCreateMemStream(bytes.empty() ? nullptr : bytes.data(), UINT(bytes.size()));
}

// The folder GetTempPathW returns ends in a backslash, so the name is appended directly.
std::wstring TempFile(const wchar_t* name) {
  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  return std::wstring(folder) + name;
}

// CREATE_ALWAYS replaces the file left by the previous size. Share mode 0 keeps others out until
// it is closed. Success needs every byte written.
bool WriteFileBytes(const std::wstring& path, const std::vector<uint8_t>& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD wrote = 0;
  const BOOL ok = WriteFile(file, bytes.data(), DWORD(bytes.size()), &wrote, nullptr);
  CloseHandle(file);
  return ok && wrote == bytes.size();
}

// "W x H" is also the form System.Image.Dimensions must take in CheckProperties, e.g. "257 x 300".
std::string Size(uint32_t w, uint32_t h) {
  return std::to_string(w) + " x " + std::to_string(h);
}

// --- the registry, dumped -------------------------------------------------------------------

void DumpKey(HKEY root, const std::wstring& path, std::string* out) {
  // A key that cannot be opened adds nothing to the dump, but a key that exists with nothing in it
  // adds its path line. An empty key left behind by registering therefore still shows as a
  // difference.
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  // Each wide character is narrowed to one char, which is exact only for ASCII.
  out->append(std::string(path.begin(), path.end()) + "\n");  // paths here are ASCII
  // The name buffer holds the registry's longest key or value name. The data buffer bounds the
  // largest value that can be listed.
  std::vector<wchar_t> name(16384);
  std::vector<BYTE> data(65536);
  // Values are enumerated by index until the call returns anything but ERROR_SUCCESS, normally
  // ERROR_NO_MORE_ITEMS at the end.
  for (DWORD i = 0;; ++i) {
    // Both sizes are reset for each value, since the call overwrites them with the lengths it
    // read.
    DWORD name_size = DWORD(name.size()), data_size = DWORD(data.size()), type = 0;
    if (RegEnumValueW(key, i, name.data(), &name_size, nullptr, &type, data.data(), &data_size) !=
        ERROR_SUCCESS) {
      break;
    }
    // Each value is listed as two spaces, its name, its numeric type and its data in lowercase
    // hex. For example, a DWORD named x holding 1 gives "  x 4 01000000".
    std::string line =
        "  " + std::string(name.data(), name.data() + name_size) + " " + std::to_string(type) + " ";
    for (DWORD j = 0; j < data_size; ++j) {
      line += "0123456789abcdef"[data[j] >> 4];
      line += "0123456789abcdef"[data[j] & 15];
    }
    out->append(line + "\n");
  }
  // Subkey names are collected and the key closed before recursing. Only one handle per level is
  // open, and the enumeration is never interleaved with deeper reads.
  std::vector<std::wstring> subkeys;
  for (DWORD i = 0;; ++i) {
    DWORD name_size = DWORD(name.size());
    if (RegEnumKeyExW(key, i, name.data(), &name_size, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      break;
    }
    subkeys.emplace_back(name.data(), name_size);
  }
  RegCloseKey(key);
  // The full path is rebuilt from the root for each subkey. Every path line is absolute, and the
  // depth-first order is the same in the dumps taken before and after.
  for (const std::wstring& sub : subkeys) DumpKey(root, path + L"\\" + sub, out);
}

// Every class and every property handler: all that registering could touch.
std::string DumpRegistry() {
  // Per-machine and per-user classes, which together make up HKEY_CLASSES_ROOT, and the
  // CurrentVersion branch, where CheckProperties finds the property handler.
  std::string out;
  DumpKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes", &out);
  DumpKey(HKEY_CURRENT_USER, L"SOFTWARE\\Classes", &out);
  DumpKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", &out);
  return out;
}

// Finds the first differing character, backs up to the start of its line in a, and returns that
// line from both strings joined by " | ". For example, "k\n  v 1 00\n" against "k\n  v 1 01\n"
// gives i = 9, a line start of 2, and "  v 1 00 |   v 1 01".
std::string FirstLineDiffering(const std::string& a, const std::string& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  // The same offset also starts the line in b, because the two strings agree up to i. When i is 0,
  // the search from 0 still yields a start of 0.
  const size_t start = a.rfind('\n', i == 0 ? 0 : i - 1);
  const size_t from = start == std::string::npos ? 0 : start + 1;
  return a.substr(from, a.find('\n', from) - from) + " | " +
         b.substr(from, b.find('\n', from) - from);
}

// Returns an empty string when the value is missing or not REG_SZ. A null name reads the key's
// default value. The size is given in bytes.
std::wstring ReadText(HKEY root, const wchar_t* key, const wchar_t* name) {
  wchar_t text[1024];
  DWORD size = sizeof(text);
  if (RegGetValueW(root, key, name, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS) {
    return L"";
  }
  return text;
}

// --- the decoder through the imaging factory ----------------------------------------------------

IWICImagingFactory* factory = nullptr;

// Fills with a marker so bytes written outside each row's own show.
constexpr uint8_t kMarker = 0xA5;

// Copies `rect` (null: all) at `stride` and compares each row with the words and each gap
// between rows with the marker.
void CheckCopy(IWICBitmapSource* source, const Qlm& q, const WICRect* rect, UINT stride,
               const std::string& what) {
  // A null rect is handed on to CopyPixels unchanged, so the decoder's own whole-picture case is
  // tested. The full rectangle here only drives the expected values.
  const WICRect r = rect != nullptr ? *rect : WICRect{0, 0, INT(q.width), INT(q.height)};
  const UINT row = UINT(r.Width) * 3;
  // Every row but the last takes a full stride, and the last needs only its pixel bytes. For
  // example, 35 x 39 at stride 112 needs 112 * 38 + 105 = 4361 bytes. A height of 0 needs none.
  const UINT size = r.Height > 0 ? stride * UINT(r.Height - 1) + row : 0;
  // Sixteen marker bytes past the size given to CopyPixels catch any write beyond it.
  std::vector<uint8_t> buffer(size + 16, kMarker);
  CheckHr(source->CopyPixels(rect, stride, size, buffer.data()), S_OK, what + " copied");
  size_t wrong = 0, spilled = 0;
  for (INT y = 0; y < r.Height; ++y) {
    for (INT x = 0; x < r.Width; ++x) {
      uint8_t bgr[3];
      ExpectedBgr(q, UINT(r.X + x), UINT(r.Y + y), bgr);
      const uint8_t* got = &buffer[size_t(y) * stride + size_t(x) * 3];
      wrong += got[0] != bgr[0] || got[1] != bgr[1] || got[2] != bgr[2];
    }
    // These are the gap bytes between a row's pixels and the next stride. The bound on
    // buffer.size() keeps the last row's gap, which lies past size, inside the buffer.
    for (UINT g = row; g < stride && size_t(y) * stride + g < buffer.size(); ++g) {
      spilled += buffer[size_t(y) * stride + g] != kMarker;
    }
  }
  // This tail lies past the size CopyPixels was given, so none of it may change.
  for (size_t i = size; i < buffer.size(); ++i) spilled += buffer[i] != kMarker;
  Check(wrong == 0, what + ": " + std::to_string(wrong) + " pixels differ");
  Check(spilled == 0, what + ": " + std::to_string(spilled) + " bytes written outside the rows");
}

// The system converter must turn our 24bppBGR into 32bppBGRA with the same colours and an opaque
// alpha of 255 in every pixel.
void CheckConverted(IWICBitmapSource* frame, const Qlm& q, const std::string& what) {
  IWICBitmapSource* bgra = nullptr;
  const HRESULT hr = WICConvertBitmapSource(GUID_WICPixelFormat32bppBGRA, frame, &bgra);
  CheckHr(hr, S_OK, what + " converted to 32bppBGRA");
  if (FAILED(hr)) return;
  std::vector<uint8_t> pixels(size_t(q.width) * q.height * 4 + 1);
  CheckHr(bgra->CopyPixels(nullptr, q.width * 4, UINT(pixels.size()), pixels.data()), S_OK,
          what + " BGRA copied");
  size_t wrong = 0;
  for (uint32_t y = 0; y < q.height; ++y) {
    for (uint32_t x = 0; x < q.width; ++x) {
      uint8_t bgr[3];
      ExpectedBgr(q, x, y, bgr);
      const uint8_t* got = &pixels[(size_t(y) * q.width + x) * 4];
      wrong += got[0] != bgr[0] || got[1] != bgr[1] || got[2] != bgr[2] || got[3] != 255;
    }
  }
  Check(wrong == 0, what + " as BGRA: " + std::to_string(wrong) + " pixels differ");
  Release(bgra);
}

// A decoder the factory chose must be ours and hand out the picture.
void CheckDecoder(IWICBitmapDecoder* decoder, const Qlm& q, const std::string& what) {
  // Starting from GUID_NULL, a failed GetContainerFormat leaves a mismatch rather than an unset
  // value.
  GUID container = GUID_NULL;
  decoder->GetContainerFormat(&container);
  Check(container == kContainerFormat, what + ": the factory chose our decoder");
  UINT frames = 0;
  CheckHr(decoder->GetFrameCount(&frames), S_OK, what + " frame count");
  Check(frames == 1, what + ": one frame");
  IWICBitmapFrameDecode* frame = nullptr;
  CheckHr(decoder->GetFrame(0, &frame), S_OK, what + " frame 0");
  // Without a frame the remaining checks cannot run; the failure is already counted by the CheckHr
  // above.
  if (frame == nullptr) return;
  UINT w = 0, h = 0;
  frame->GetSize(&w, &h);
  Check(w == q.width && h == q.height, what + ": size " + Size(w, h));
  WICPixelFormatGUID format = GUID_NULL;
  frame->GetPixelFormat(&format);
  Check(format == GUID_WICPixelFormat24bppBGR, what + ": 24bppBGR");
  // The whole picture is copied twice: at the tight stride, and with seven bytes of gap after each
  // row.
  CheckCopy(frame, q, nullptr, q.width * 3, what + " whole");
  CheckCopy(frame, q, nullptr, q.width * 3 + 7, what + " whole, stride + 7");
  // Empty pictures skip the rectangles and the conversion. Their corner rectangle would start at
  // -1, and there are no pixels to compare.
  if (q.width > 0 && q.height > 0) {
    // A stride of 5 with a single row needs only 3 bytes. Only the marker check shows a write of
    // the whole stride.
    const WICRect corner = {INT(q.width) - 1, INT(q.height) - 1, 1, 1};
    CheckCopy(frame, q, &corner, 5, what + " last pixel");
    // For 35 x 39 this is x 11, y 9, 24 wide and 20 high, at stride 73. It always ends exactly at
    // the right edge.
    const WICRect middle = {INT(q.width / 3), INT(q.height / 4), INT(q.width - q.width / 3),
                            INT(q.height / 2 + 1)};
    CheckCopy(frame, q, &middle, UINT(middle.Width) * 3 + 1, what + " middle, odd stride");
    // A stride of 3 packs the rows of a one-pixel column with no gaps between them.
    const WICRect column = {INT(q.width / 2), 0, 1, INT(q.height)};
    CheckCopy(frame, q, &column, 3, what + " one column");
    CheckConverted(frame, q, what);
  }
  // A count of 0 shows the frame held no extra reference to itself. The caller releases the
  // decoder separately.
  ULONG left = frame->Release();
  Check(left == 0, what + ": frame released to " + std::to_string(left));
}

// The table of sizes: the smallest, rows of every tail length the kernels have, the largest.
const struct {
  uint32_t width, height;
} kSizes[] = {{1, 1},     {0, 0},   {0, 7},     {7, 0},     {474, 1}, {474, 2}, {474, 97},
              {257, 300}, {1, 300}, {256, 512}, {512, 512}, {3, 5},   {35, 39}, {511, 3}};

// Each size is decoded twice through the factory, from a memory stream and from a temporary file.
// The factory must pick our decoder in both cases, with nothing naming it. The zero sizes are
// files of the four header bytes alone.
void CheckSizes() {
  for (const auto& size : kSizes) {
    const Qlm q = MakeQlm(size.width, size.height);
    const std::string name = Size(size.width, size.height);
    IStream* stream = MemoryStream(q.bytes);
    IWICBitmapDecoder* decoder = nullptr;
    HRESULT hr =
        factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand, &decoder);
    CheckHr(hr, S_OK, name + " from a memory stream");
    if (decoder != nullptr) {
      CheckDecoder(decoder, q, name + " (stream)");
      Check(decoder->Release() == 0, name + ": decoder released");
    }
    Release(stream);
    // Every size reuses one temporary path, which is deleted after its file decode.
    const std::wstring path = TempFile(L"wic_test.qlm");
    Check(WriteFileBytes(path, q.bytes), name + " written");
    hr = factory->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ,
                                            WICDecodeMetadataCacheOnDemand, &decoder);
    CheckHr(hr, S_OK, name + " from a file");
    if (decoder != nullptr) {
      CheckDecoder(decoder, q, name + " (file)");
      Check(decoder->Release() == 0, name + ": file decoder released");
    }
    DeleteFileW(path.c_str());
  }
  printf("%zu sizes, each from a stream and a file\n", sizeof(kSizes) / sizeof(kSizes[0]));
}

// WIC's own answers for requests no decoder can meet, and the parts a QLM file has not.
void CheckRefusals() {
  const Qlm q = MakeQlm(35, 39);
  IWICBitmapDecoder* decoder = nullptr;
  // Made by its CLSID rather than through the factory, so it starts uninitialised.
  CheckHr(CoCreateInstance(kDecoderClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IWICBitmapDecoder,
                           reinterpret_cast<void**>(&decoder)),
          S_OK, "our decoder made by its CLSID");
  if (decoder == nullptr) return;
  UINT count = 0;
  CheckHr(decoder->GetFrameCount(&count), WINCODEC_ERR_NOTINITIALIZED, "frames before Initialize");
  IStream* stream = MemoryStream(q.bytes);
  LARGE_INTEGER three;
  three.QuadPart = 3;
  // With the stream at offset 3, the QLM must still be recognised, and later decoded by Initialize
  // below. The position must also be left at 3, so the decoder judges the file from its start
  // whatever the current position.
  stream->Seek(three, STREAM_SEEK_SET, nullptr);
  DWORD capability = 0;
  CheckHr(decoder->QueryCapability(stream, &capability), S_OK, "QueryCapability");
  // The capability must be exactly CanDecodeAllImages, with no other flags.
  Check(capability == WICBitmapDecoderCapabilityCanDecodeAllImages, "a QLM stream can be decoded");
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  ULARGE_INTEGER at;
  stream->Seek(zero, STREAM_SEEK_CUR, &at);
  Check(at.QuadPart == 3, "QueryCapability leaves the stream where it was");
  CheckHr(decoder->Initialize(stream, WICDecodeMetadataCacheOnDemand), S_OK, "Initialize");
  CheckHr(decoder->Initialize(stream, WICDecodeMetadataCacheOnDemand), WINCODEC_ERR_WRONGSTATE,
          "a second Initialize");
  Release(stream);

  IWICBitmapDecoderInfo* info = nullptr;
  CheckHr(decoder->GetDecoderInfo(&info), S_OK, "GetDecoderInfo");
  if (info != nullptr) {
    // The one buffer serves all three string queries. Zero-initialising it makes a failed first
    // call compare as an empty string.
    wchar_t text[64] = {};
    UINT length = 0;
    info->GetFriendlyName(64, text, &length);
    Check(std::wstring(text) == L"QLM Decoder", "the friendly name registered");
    info->GetFileExtensions(64, text, &length);
    Check(std::wstring(text) == L".qlm", "the extension registered");
    info->GetMimeTypes(64, text, &length);
    Check(std::wstring(text) == L"image/x-qlm", "the MIME type registered");
    CLSID clsid = GUID_NULL;
    info->GetCLSID(&clsid);
    Check(clsid == kDecoderClsid, "the info's CLSID");
    Release(info);
  }
  // These are shared out parameters for the calls below, each of which must fail.
  IWICMetadataQueryReader* metadata = nullptr;
  IWICBitmapSource* source = nullptr;
  IWICColorContext* contexts[1] = {nullptr};
  CheckHr(decoder->GetMetadataQueryReader(&metadata), WINCODEC_ERR_UNSUPPORTEDOPERATION,
          "container metadata");
  CheckHr(decoder->GetPreview(&source), WINCODEC_ERR_UNSUPPORTEDOPERATION, "preview");
  // Thumbnails answer with WINCODEC_ERR_CODECNOTHUMBNAIL, while the other missing parts answer
  // with WINCODEC_ERR_UNSUPPORTEDOPERATION.
  CheckHr(decoder->GetThumbnail(&source), WINCODEC_ERR_CODECNOTHUMBNAIL, "container thumbnail");
  CheckHr(decoder->GetColorContexts(1, contexts, &count), WINCODEC_ERR_UNSUPPORTEDOPERATION,
          "container colour contexts");
  IWICBitmapFrameDecode* frame = nullptr;
  // Index 1 lies past the only frame.
  CheckHr(decoder->GetFrame(1, &frame), WINCODEC_ERR_FRAMEMISSING, "frame 1");
  CheckHr(decoder->GetFrame(0, &frame), S_OK, "frame 0");
  if (frame != nullptr) {
    CheckHr(frame->GetMetadataQueryReader(&metadata), WINCODEC_ERR_UNSUPPORTEDOPERATION,
            "frame metadata");
    CheckHr(frame->GetThumbnail(&source), WINCODEC_ERR_CODECNOTHUMBNAIL, "frame thumbnail");
    CheckHr(frame->GetColorContexts(1, contexts, &count), WINCODEC_ERR_UNSUPPORTEDOPERATION,
            "frame colour contexts");
    double dpi_x = 0, dpi_y = 0;
    frame->GetResolution(&dpi_x, &dpi_y);
    Check(dpi_x == 96.0 && dpi_y == 96.0, "96 dpi");
    // The buffer is 4095 bytes of pixels plus 64, i.e. 4159. Each request gives CopyPixels this
    // size unless it names its own.
    std::vector<uint8_t> buffer(35 * 39 * 3 + 64);
    const UINT size = UINT(buffer.size());
    const struct {
      WICRect rect;
      UINT stride, size;
      HRESULT wanted;
      const char* what;
    } kRequests[] = {
        {{-1, 0, 1, 1}, 3, size, E_INVALIDARG, "a rectangle left of the picture"},
        {{0, -1, 1, 1}, 3, size, E_INVALIDARG, "a rectangle above the picture"},
        {{30, 0, 6, 1}, 18, size, E_INVALIDARG, "a rectangle past the right edge"},
        {{0, 35, 1, 5}, 3, size, E_INVALIDARG, "a rectangle past the bottom"},
        {{0, 0, -1, 1}, 3, size, E_INVALIDARG, "a negative width"},
        {{0, 0, 1, -1}, 3, size, E_INVALIDARG, "a negative height"},
        {{0x7fffffff, 0, 1, 1}, 3, size, E_INVALIDARG, "an x that wraps when added"},
        {{0, 0, 35, 39}, 104, size, E_INVALIDARG, "a stride a byte short of a row"},
        {{0, 0, 35, 39},
         105,
         105 * 38 + 104,
         WINCODEC_ERR_INSUFFICIENTBUFFER,
         "a buffer a byte "
         "short"},
        {{0, 0, 35, 39}, 105, 105 * 38 + 105, S_OK, "a buffer without the last row's padding"},
        {{0, 0, 0, 0}, 0, 0, S_OK, "an empty rectangle"},
        {{35, 39, 0, 0}, 0, 0, S_OK, "an empty rectangle at the far corner"},
    };
    // For the full picture the rules are a stride of at least 35 * 3 = 105, and a size of at least
    // stride * 38 + 105. At stride 105 that is 4095, so 4094 is one byte short. 0x7fffffff + 1
    // overflows an int and must be refused, not wrapped. Empty rectangles succeed with stride and
    // size 0, even at (35, 39).
    for (const auto& request : kRequests) {
      CheckHr(frame->CopyPixels(&request.rect, request.stride, request.size, buffer.data()),
              request.wanted, request.what);
    }
    // Everything is valid except the null buffer.
    CheckHr(frame->CopyPixels(nullptr, 105, size, nullptr), E_INVALIDARG, "no buffer");
    Release(frame);
  }
  // Releasing to 0 shows that neither the frame nor the stream kept a reference to the decoder.
  Check(decoder->Release() == 0, "the directly made decoder released");
}

// --- other formats, and files that are not QLM ---------------------------------------------

std::vector<uint8_t> StreamBytes(IStream* stream) {
  // Reads the stream's size, rewinds it and reads it whole. The vector is cut to what Read
  // returned, so a short read gives fewer bytes.
  STATSTG stat;
  stream->Stat(&stat, STATFLAG_NONAME);
  std::vector<uint8_t> bytes(size_t(stat.cbSize.QuadPart));
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  ULONG got = 0;
  stream->Read(bytes.data(), ULONG(bytes.size()), &got);
  bytes.resize(got);
  return bytes;
}

// A 7 x 5 picture written by the system's encoder for `container`.
std::vector<uint8_t> Encode(const GUID& container) {
  // Each step runs only if the one before it succeeded. Any failure returns an empty vector, which
  // CheckOtherFormats reports as not written.
  std::vector<uint8_t> out;
  IStream* stream = nullptr;
  // TRUE lets the stream free its memory on the last Release.
  CreateStreamOnHGlobal(nullptr, TRUE, &stream);
  IWICBitmapEncoder* encoder = nullptr;
  IWICBitmapFrameEncode* frame = nullptr;
  if (SUCCEEDED(factory->CreateEncoder(container, nullptr, &encoder)) &&
      SUCCEEDED(encoder->Initialize(stream, WICBitmapEncoderNoCache)) &&
      SUCCEEDED(encoder->CreateNewFrame(&frame, nullptr)) &&
      SUCCEEDED(frame->Initialize(nullptr)) && SUCCEEDED(frame->SetSize(7, 5))) {
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    frame->SetPixelFormat(&format);
    std::vector<uint8_t> pixels(21 * 5);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 29);
    // SetPixelFormat may answer with another format. The pixels are written only if 24bppBGR was
    // kept: 5 rows of 7 * 3 = 21 bytes, each byte i * 29 taken mod 256.
    if (format == GUID_WICPixelFormat24bppBGR &&
        SUCCEEDED(frame->WritePixels(5, 21, UINT(pixels.size()), pixels.data())) &&
        SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit())) {
      out = StreamBytes(stream);
    }
  }
  Release(frame);
  Release(encoder);
  Release(stream);
  return out;
}

// A 1 x 1 GIF, written out byte by byte: Wine's GIF encoder wants a palette of its own.
const uint8_t kGif[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80,
                        0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0x21, 0xf9, 0x04,
                        0x01, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x01,
                        0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b};

// With ours registered, each other format must still go to its own codec, as shown by its
// container format and its size: 7 x 5, or 1 x 1 for the GIF.
void CheckOtherFormats() {
  const struct {
    const char* name;
    GUID container;
    std::vector<uint8_t> bytes;
    UINT width, height;
  } kFormats[] = {
      {"PNG", GUID_ContainerFormatPng, Encode(GUID_ContainerFormatPng), 7, 5},
      {"BMP", GUID_ContainerFormatBmp, Encode(GUID_ContainerFormatBmp), 7, 5},
      {"JPEG", GUID_ContainerFormatJpeg, Encode(GUID_ContainerFormatJpeg), 7, 5},
      {"GIF", GUID_ContainerFormatGif, std::vector<uint8_t>(kGif, kGif + sizeof(kGif)), 1, 1},
  };
  for (const auto& format : kFormats) {
    const std::string name = format.name;
    Check(!format.bytes.empty(), name + " written by the system's encoder");
    IStream* stream = MemoryStream(format.bytes);
    IWICBitmapDecoder* decoder = nullptr;
    CheckHr(
        factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand, &decoder),
        S_OK, name + " decoded with ours registered");
    if (decoder != nullptr) {
      GUID container = GUID_NULL;
      decoder->GetContainerFormat(&container);
      Check(container == format.container, name + " went to its own codec");
      IWICBitmapFrameDecode* frame = nullptr;
      decoder->GetFrame(0, &frame);
      UINT w = 0, h = 0;
      if (frame != nullptr) frame->GetSize(&w, &h);
      Check(w == format.width && h == format.height, name + ": size " + Size(w, h));
      Release(frame);
      Release(decoder);
    }
    Release(stream);
  }
}

// Ours must refuse each of these, asked directly; the factory must not hand any to ours.
void CheckNotQlm() {
  // Files one byte short or one byte long must be refused, so a file's length must match its
  // header exactly. So must 513 in either dimension, though the length agrees with it, and three
  // bytes, which is less than the header.
  const Qlm q = MakeQlm(35, 39);
  std::vector<uint8_t> truncated(q.bytes.begin(), q.bytes.end() - 1);
  std::vector<uint8_t> padded = q.bytes;
  padded.push_back(0);
  std::vector<uint8_t> oversized = MakeQlm(513, 1).bytes;  // the size its header asks for
  std::vector<uint8_t> tall = MakeQlm(1, 513).bytes;
  std::vector<uint8_t> three(q.bytes.begin(), q.bytes.begin() + 3);
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } kFiles[] = {
      {"truncated by a byte", truncated},
      {"padded by a byte", padded},
      {"513 x 1, at its size", oversized},
      {"1 x 513, at its size", tall},
      {"three bytes", three},
      {"empty", {}},
      {"PNG", Encode(GUID_ContainerFormatPng)},
      {"BMP", Encode(GUID_ContainerFormatBmp)},
      {"JPEG", Encode(GUID_ContainerFormatJpeg)},
      {"GIF", std::vector<uint8_t>(kGif, kGif + sizeof(kGif))},
  };
  for (const auto& file : kFiles) {
    const std::string name = file.name;
    IStream* stream = MemoryStream(file.bytes);
    IWICBitmapDecoder* ours = nullptr;
    CoCreateInstance(kDecoderClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IWICBitmapDecoder,
                     reinterpret_cast<void**>(&ours));
    if (ours != nullptr) {
      // Starting at 1, a QueryCapability that never writes the flags fails the check; it must set
      // them to 0.
      DWORD capability = 1;
      CheckHr(ours->QueryCapability(stream, &capability), S_OK, name + ": QueryCapability");
      Check(capability == 0, name + ": not ours to decode");
      // Initialize runs on the same stream QueryCapability just read.
      CheckHr(ours->Initialize(stream, WICDecodeMetadataCacheOnDemand),
              WINCODEC_ERR_UNKNOWNIMAGEFORMAT, name + ": refused by Initialize");
      Check(ours->Release() == 0, name + ": refused decoder released");
    }
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    // Rewound because our decoder's calls may have moved the position, and the factory must see
    // the file from its start.
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    IWICBitmapDecoder* chosen = nullptr;
    const HRESULT hr =
        factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand, &chosen);
    GUID container = GUID_NULL;
    if (chosen != nullptr) chosen->GetContainerFormat(&container);
    // The factory may fail outright or choose another codec; either passes, as long as the decoder
    // is not ours. The HRESULT is shown for information only.
    Check(container != kContainerFormat,
          name + ": the factory did not give it to ours (" + Hex(hr) + ")");
    Release(chosen);
    Release(stream);
  }
}

// --- the shell's handlers, found through the .qlm keys ------------------------------------------

IUnknown* HandlerFor(const wchar_t* key, const std::string& what) {
  // Reads the key's default value under HKEY_CLASSES_ROOT and parses it as a CLSID string. It
  // creates that class, or returns null with a failure counted.
  const std::wstring text = ReadText(HKEY_CLASSES_ROOT, key, nullptr);
  CLSID clsid = GUID_NULL;
  const bool named = !text.empty() && SUCCEEDED(CLSIDFromString(text.c_str(), &clsid));
  Check(named, what + " named under " + std::string(text.begin(), text.end()));
  IUnknown* handler = nullptr;
  if (named) {
    CheckHr(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&handler)),
            S_OK, what + " made");
  }
  return handler;
}

// The memory stream is released right after Initialize. A handler that reads the stream later must
// hold its own reference to it.
HRESULT InitializeWith(IUnknown* handler, const std::vector<uint8_t>& bytes) {
  IInitializeWithStream* init = nullptr;
  HRESULT hr = handler->QueryInterface(IID_IInitializeWithStream, reinterpret_cast<void**>(&init));
  if (FAILED(hr)) return hr;
  IStream* stream = MemoryStream(bytes);
  hr = init->Initialize(stream, STGM_READ);
  Release(stream);
  Release(init);
  return hr;
}

// Each thumbnail pixel worked out in floating point: the mean of the source area it covers.
std::vector<double> ExpectedThumbnail(const Qlm& q, uint32_t tw, uint32_t th) {
  // An area-weighted box filter. Each source pixel adds its colour times its overlap with each
  // thumbnail pixel, divided by that pixel's area in source units, sx * sy. For 257 x 300 to 86 x
  // 100, sx is about 2.988. Source column 2, spanning [2, 3), gives about 0.988 of its width to
  // column 0 and 0.012 to column 1.
  std::vector<double> out(size_t(tw) * th * 3, 0.0);
  const double sx = double(q.width) / tw, sy = double(q.height) / th;
  for (uint32_t y = 0; y < q.height; ++y) {
    for (uint32_t x = 0; x < q.width; ++x) {
      uint8_t bgr[3];
      ExpectedBgr(q, x, y, bgr);
      // Starts at the thumbnail row that holds y, and stops once a row begins at or past y + 1.
      // Only the rows the source row overlaps are visited.
      for (uint32_t oy = uint32_t(y / sy); oy < th && oy * sy < y + 1; ++oy) {
        const double hy = std::min(double(y + 1), (oy + 1) * sy) - std::max(double(y), oy * sy);
        for (uint32_t ox = uint32_t(x / sx); ox < tw && ox * sx < x + 1; ++ox) {
          const double wx = std::min(double(x + 1), (ox + 1) * sx) - std::max(double(x), ox * sx);
          // A zero overlap can occur where a pixel edge falls exactly on a thumbnail boundary.
          if (hy <= 0 || wx <= 0) continue;
          for (size_t c = 0; c < 3; ++c) {
            out[(size_t(oy) * tw + ox) * 3 + size_t(c)] += hy * wx * bgr[c] / (sx * sy);
          }
        }
      }
    }
  }
  return out;
}

// In the table the longer side becomes cx and the other is rounded to the nearest pixel: 257 x 300
// at 100 gives 86 x 100, and 474 x 97 at 96 gives 96 x 20. Pictures smaller than cx, like 3 x 5 at
// 256, keep their size.
void CheckThumbnails() {
  const struct {
    uint32_t width, height, cx, tw, th;
  } kThumbnails[] = {
      {512, 512, 256, 256, 256}, {257, 300, 100, 86, 100}, {1, 300, 256, 1, 256},
      {474, 97, 96, 96, 20},     {3, 5, 256, 3, 5},        {512, 1, 32, 32, 1},
      {35, 39, 16, 14, 16},
  };
  for (const auto& t : kThumbnails) {
    const Qlm q = MakeQlm(t.width, t.height, 7);
    const std::string name =
        "thumbnail of " + Size(t.width, t.height) + " at " + std::to_string(t.cx);
    // A fresh handler is made for each case and initialised once.
    IUnknown* handler = HandlerFor(L".qlm\\ShellEx\\{e357fccd-a995-4576-b01f-234630154e96}",
                                   "the thumbnail handler");
    // Without a handler the rest of the cases and the truncated-file check are skipped.
    if (handler == nullptr) return;
    CheckHr(InitializeWith(handler, q.bytes), S_OK, name + ": initialised");
    IThumbnailProvider* provider = nullptr;
    handler->QueryInterface(__uuidof(IThumbnailProvider), reinterpret_cast<void**>(&provider));
    HBITMAP bitmap = nullptr;
    WTS_ALPHATYPE alpha = WTSAT_UNKNOWN;
    if (provider != nullptr) {
      CheckHr(provider->GetThumbnail(t.cx, &bitmap, &alpha), S_OK, name);
      Release(provider);
    }
    BITMAP bm = {};
    if (bitmap != nullptr && GetObjectW(bitmap, sizeof(bm), &bm) == sizeof(bm)) {
      Check(alpha == WTSAT_RGB, name + ": no alpha");
      const uint32_t w = uint32_t(bm.bmWidth), h = uint32_t(bm.bmHeight);
      Check(w == t.tw && h == t.th, name + ": size " + Size(w, h));
      // Read back as top-down BGRA, whatever rows the handler made.
      BITMAPINFO bmi = {};
      bmi.bmiHeader.biSize = sizeof(bmi.bmiHeader);
      bmi.bmiHeader.biWidth = LONG(w);
      // A negative height requests top-down rows, so row 0 is the top row whichever way the
      // handler stored it.
      bmi.bmiHeader.biHeight = -LONG(h);
      bmi.bmiHeader.biPlanes = 1;
      bmi.bmiHeader.biBitCount = 32;
      bmi.bmiHeader.biCompression = BI_RGB;
      std::vector<uint8_t> bits(size_t(w) * h * 4);
      HDC dc = GetDC(nullptr);
      const int rows = GetDIBits(dc, bitmap, 0, h, bits.data(), &bmi, DIB_RGB_COLORS);
      ReleaseDC(nullptr, dc);
      Check(rows == int(h), name + ": rows read back");
      if (w == t.tw && h == t.th && rows == int(h)) {
        const std::vector<double> wanted = ExpectedThumbnail(q, w, h);
        size_t wrong = 0;
        for (size_t i = 0; i < size_t(w) * h; ++i) {
          for (size_t c = 0; c < 3; ++c) {
            // Each channel must be the area mean rounded to nearest; a mean of 127.5 accepts 127
            // or 128.
            wrong += std::abs(bits[i * 4 + c] - wanted[i * 3 + c]) > 0.5001;
          }
        }
        Check(wrong == 0, name + ": " + std::to_string(wrong) + " channels off the area mean");
      }
      DeleteObject(bitmap);
    } else {
      Check(false, name + ": a bitmap");
    }
    // Each handler must be released to 0, with no reference kept by its provider interface.
    Check(handler->Release() == 0, name + ": handler released");
  }
  IUnknown* handler =
      HandlerFor(L".qlm\\ShellEx\\{e357fccd-a995-4576-b01f-234630154e96}", "the thumbnail handler");
  if (handler != nullptr) {
    const Qlm q = MakeQlm(8, 8);
    // Two bytes short is one whole pixel missing. The handler must refuse the file already at
    // initialisation.
    CheckHr(InitializeWith(handler, std::vector<uint8_t>(q.bytes.begin(), q.bytes.end() - 2)),
            WINCODEC_ERR_UNKNOWNIMAGEFORMAT, "thumbnail of a truncated file refused");
    handler->Release();
  }
}

void CheckProperties() {
  // The property handler is found through the PropertyHandlers key for .qlm, not through the .qlm
  // class key as the thumbnail handler is.
  const Qlm q = MakeQlm(257, 300);
  IUnknown* handler = nullptr;
  const std::wstring text = ReadText(
      HKEY_LOCAL_MACHINE,
      L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\PropertySystem\\PropertyHandlers\\.qlm",
      nullptr);
  CLSID clsid = GUID_NULL;
  Check(!text.empty() && SUCCEEDED(CLSIDFromString(text.c_str(), &clsid)),
        "the property handler registered for .qlm");
  CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                   reinterpret_cast<void**>(&handler));
  Check(handler != nullptr, "the property handler made");
  if (handler == nullptr) return;
  CheckHr(InitializeWith(handler, q.bytes), S_OK, "property handler initialised");
  IPropertyStore* store = nullptr;
  handler->QueryInterface(IID_IPropertyStore, reinterpret_cast<void**>(&store));
  if (store != nullptr) {
    DWORD count = 0;
    store->GetCount(&count);
    // Exactly four properties are expected: the two sizes, the dimensions text and the bit depth
    // of 24, which matches the 24bppBGR frames.
    Check(count == 4, "four properties");
    const struct {
      DWORD pid;
      uint32_t number;
      const wchar_t* text;
      const char* what;
    } kValues[] = {{3, 257, nullptr, "System.Image.HorizontalSize"},
                   {4, 300, nullptr, "System.Image.VerticalSize"},
                   {13, 0, L"257 x 300", "System.Image.Dimensions"},
                   {7, 24, nullptr, "System.Image.BitDepth"}};
    for (const auto& v : kValues) {
      const PROPERTYKEY key = {kImageProperties, v.pid};
      PROPVARIANT value;
      PropVariantInit(&value);
      CheckHr(store->GetValue(key, &value), S_OK, v.what);
      if (v.text != nullptr) {
        Check(value.vt == VT_LPWSTR && std::wstring(value.pwszVal) == v.text, v.what);
      } else {
        Check(value.vt == VT_UI4 && value.ulVal == v.number, v.what);
      }
      PropVariantClear(&value);
    }
    PROPVARIANT value;
    PropVariantInit(&value);
    value.vt = VT_UI4;
    value.ulVal = 1;
    // The store is read-only: both writing a value and committing must be refused with
    // STG_E_ACCESSDENIED.
    CheckHr(store->SetValue(PROPERTYKEY{kImageProperties, 3}, value), STG_E_ACCESSDENIED,
            "SetValue refused");
    CheckHr(store->Commit(), STG_E_ACCESSDENIED, "Commit refused");
    // A count of 1 is the handler's own reference, which the Release below then drops to 0.
    Check(store->Release() == 1, "property store released to the handler's own reference");
  }
  Check(handler->Release() == 0, "property handler released");
}

int RunAll(const wchar_t* dll_path) {
  // Loaded directly, so the exports can be called without regsvr32. A missing export answers
  // E_NOTIMPL and counts as a failure rather than a crash.
  HMODULE dll = LoadLibraryW(dll_path);
  Check(dll != nullptr, "QlmWic.dll loaded");
  if (dll == nullptr) return 1;
  auto call = [dll](const char* name) {
    auto function =
        reinterpret_cast<HRESULT(WINAPI*)()>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
    return function != nullptr ? function() : E_NOTIMPL;
  };
  // A run that died half-way leaves its registration behind; the dump starts from none.
  call("DllUnregisterServer");
  const std::string before = DumpRegistry();
  CheckHr(call("DllRegisterServer"), S_OK, "DllRegisterServer");

  wchar_t module_path[MAX_PATH];
  GetModuleFileNameW(dll, module_path, MAX_PATH);
  // The server path must equal the path the DLL was actually loaded from, character for character.
  Check(
      ReadText(HKEY_CLASSES_ROOT, L"CLSID\\{FD944D4E-970B-46B9-92ED-88BD18D7AFA5}\\InprocServer32",
               nullptr) == module_path,
      "InprocServer32 names the DLL where it is");
  Check(ReadText(HKEY_CLASSES_ROOT, L".qlm", L"Content Type") == L"image/x-qlm", "Content Type");
  Check(ReadText(HKEY_CLASSES_ROOT, L".qlm", L"PerceivedType") == L"image", "PerceivedType");

  // The factory is shared by the checks below, which run only if it was created. Each check
  // releases its own objects, so DllCanUnloadNow can succeed once the factory is released too.
  CheckHr(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                           IID_IWICImagingFactory, reinterpret_cast<void**>(&factory)),
          S_OK, "the imaging factory");
  if (factory != nullptr) {
    CheckSizes();
    CheckRefusals();
    CheckOtherFormats();
    CheckNotQlm();
    CheckThumbnails();
    CheckProperties();
    Release(factory);
  }
  CoFreeUnusedLibraries();
  // S_OK means none of the DLL's objects remain. The LoadLibrary reference keeps the DLL loaded
  // for the calls that follow.
  CheckHr(call("DllCanUnloadNow"), S_OK, "DllCanUnloadNow once everything is released");
  CheckHr(call("DllUnregisterServer"), S_OK, "DllUnregisterServer");
  const std::string after = DumpRegistry();
  // The whole dumps are compared. On a mismatch only the first differing line is shown, before
  // then after.
  Check(after == before, "the registry as before registering: " +
                             (after == before ? "" : FirstLineDiffering(before, after)));
  // A second unregister, with nothing left to remove, must still succeed.
  CheckHr(call("DllUnregisterServer"), S_OK, "DllUnregisterServer again");
  Check(FreeLibrary(dll) != FALSE, "FreeLibrary");
  printf("registry dump: %zu bytes\n", before.size());
  return 0;
}

// After `regsvr32 QlmWic.dll`: the factory alone must find and load our decoder.
void CheckRegistered() {
  // The DLL is not loaded here. The factory must find our decoder through the registry alone, as
  // regsvr32 left it.
  CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                   reinterpret_cast<void**>(&factory));
  Check(factory != nullptr, "the imaging factory");
  if (factory == nullptr) return;
  const Qlm q = MakeQlm(35, 39);
  IStream* stream = MemoryStream(q.bytes);
  IWICBitmapDecoder* decoder = nullptr;
  CheckHr(
      factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand, &decoder),
      S_OK, "a QLM stream decoded as regsvr32 registered it");
  if (decoder != nullptr) {
    CheckDecoder(decoder, q, "35 x 39 after regsvr32");
    Release(decoder);
  }
  Release(stream);
  Release(factory);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // The dump is written in binary mode before COM is initialised, and without the pass and fail
  // counts, so dumps taken by separate runs compare byte for byte.
  if (argc == 3 && std::wstring(argv[1]) == L"--dump") {
    const std::string dump = DumpRegistry();
    FILE* out = _wfopen(argv[2], L"wb");
    if (out == nullptr) return 1;
    fwrite(dump.data(), 1, dump.size(), out);
    fclose(out);
    return 0;
  }
  // A single-threaded apartment serves both the full run and the --registered check.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (argc == 2 && std::wstring(argv[1]) == L"--registered") {
    CheckRegistered();
  } else if (argc == 2) {
    RunAll(argv[1]);
  } else {
    fprintf(stderr, "usage: wic_test QlmWic.dll | --dump FILE | --registered\n");
    return 2;
  }
  CoUninitialize();
  // RunAll's return value is unused: a DLL that fails to load is already counted as a failure, so
  // it shows here.
  printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
