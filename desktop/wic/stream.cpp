/*
 * Reads a QLM file from an IStream: the stream's size is checked first, then the header is read
 * from offset 0 and judged by ProbeQlm, and unless only the header is wanted the whole file is
 * loaded into a malloc'd buffer that the QlmFile then holds. ReadQlmStream puts the stream back
 * where it was when reading fails. IsQlmStream reads the header alone and always puts the stream
 * back.
 */
#include <wincodec.h>

#include "desktop/wic/wic_objects.h"

namespace qlmwic {

namespace {

HRESULT SeekTo(IStream* stream, uint64_t position) {
  LARGE_INTEGER to;
  to.QuadPart = LONGLONG(position);
  return stream->Seek(to, STREAM_SEEK_SET, nullptr);
}

// ISequentialStream::Read may hand back fewer bytes than asked without reaching the end.
HRESULT ReadFully(IStream* stream, uint8_t* out, ULONG size, ULONG* got) {
  *got = 0;
  while (*got < size) {
    ULONG n = 0;
    const HRESULT hr = stream->Read(out + *got, size - *got, &n);
    if (FAILED(hr)) return hr;
    // A read of zero bytes means the stream has ended, so this returns S_OK with a short count,
    // and the caller compares `got` with what it needed.
    if (n == 0) break;
    *got += n;
  }
  return S_OK;
}

HRESULT ReadFrom(IStream* stream, bool header_only, QlmFile* file) {
  STATSTG stat;
  HRESULT hr = stream->Stat(&stat, STATFLAG_NONAME);
  if (FAILED(hr)) return hr;
  // Refused on the size alone, before a byte is read: most files of other formats stop here.
  if (stat.cbSize.QuadPart < QLM_HEADER_SIZE || stat.cbSize.QuadPart > QLM_MAX_FILE_SIZE) {
    return WINCODEC_ERR_UNKNOWNIMAGEFORMAT;
  }
  // The header sits at the file's start, so reading begins at 0 whatever the stream's position
  // was.
  hr = SeekTo(stream, 0);
  if (FAILED(hr)) return hr;
  uint8_t head[QLM_HEADER_SIZE];
  ULONG got = 0;
  hr = ReadFully(stream, head, QLM_HEADER_SIZE, &got);
  if (FAILED(hr)) return hr;
  qlm_info info;
  // ProbeQlm gets the count actually read, which can be short if the stream ended early.
  if (!ProbeQlm(head, got, stat.cbSize.QuadPart, &info)) return WINCODEC_ERR_UNKNOWNIMAGEFORMAT;
  if (header_only) {
    file->info = info;
    return S_OK;
  }
  const ULONG size = ULONG(stat.cbSize.QuadPart);
  uint8_t* bytes = static_cast<uint8_t*>(malloc(size));
  if (bytes == nullptr) return E_OUTOFMEMORY;
  // The header is copied rather than read again, because the stream already stands just after it.
  for (uint32_t i = 0; i < QLM_HEADER_SIZE; ++i) bytes[i] = head[i];
  hr = ReadFully(stream, bytes + QLM_HEADER_SIZE, size - QLM_HEADER_SIZE, &got);
  // A stream that ends before its own stated size is not the file its header describes.
  if (SUCCEEDED(hr) && got != size - QLM_HEADER_SIZE) hr = WINCODEC_ERR_UNKNOWNIMAGEFORMAT;
  if (FAILED(hr)) {
    free(bytes);
    return hr;
  }
  // `bytes` passes to `file` only on success; StreamHandler's destructor frees it.
  file->bytes = bytes;
  file->info = info;
  return S_OK;
}

}  // namespace

HRESULT ReadQlmStream(IStream* stream, bool header_only, QlmFile* file) {
  if (stream == nullptr || file == nullptr) return E_INVALIDARG;
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  ULARGE_INTEGER start;
  HRESULT hr = stream->Seek(zero, STREAM_SEEK_CUR, &start);
  if (FAILED(hr)) return hr;
  hr = ReadFrom(stream, header_only, file);
  // The stream's earlier position is restored so the caller sees it unmoved. A failure of this
  // seek is ignored, and the read's error is returned.
  if (FAILED(hr)) SeekTo(stream, start.QuadPart);
  return hr;
}

bool IsQlmStream(IStream* stream) {
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  ULARGE_INTEGER start;
  if (stream == nullptr || FAILED(stream->Seek(zero, STREAM_SEEK_CUR, &start))) return false;
  QlmFile file;
  // Only the header is read, so `file.bytes` is never filled here and nothing needs freeing. The
  // seek below runs on success as well.
  const bool yes = SUCCEEDED(ReadFrom(stream, true, &file));
  SeekTo(stream, start.QuadPart);
  return yes;
}

}  // namespace qlmwic
