#include "tools/spihost/qlm_input.h"

#include "common/common.h"
#include "imageio/imageio.h"
#include "qlm.h"

namespace {

std::string TooLarge(const std::string& size) {
  return "file is " + size + " bytes; the largest QLM image (512 x 512) is " +
         Thousands(QLM_MAX_FILE_SIZE) + " bytes";
}

// Enough of a file's start to hold any picture format's signature.
constexpr size_t kSignatureBytes = 16;

// A picture of another format handed to the QLM commands: what it is, and the way to a QLM
// image when there is one. "" for bytes of no format known.
std::string OtherFormat(const std::vector<unsigned char>& head) {
  const char* format = PictureFormatOf(head.data(), head.size());
  if (format == nullptr) return "";
  std::string why;
  return Article(format) + " " + format + " picture" +
         (FormatReadable(format, &why) ? "; spihost encode makes a QLM image of it" : "");
}

}  // namespace

std::string WhyNotQlm(uint64_t size, const std::vector<unsigned char>& head) {
  const std::string other = OtherFormat(head);
  if (!other.empty()) return other;
  qlm_info info = {0, 0};
  const int header = qlm_read_header(head.data(), head.size(), &info);
  // A readable header tells by how much a large file misses; any other is measured against
  // the largest image.
  if (size > QLM_MAX_FILE_SIZE && header != QLM_OK) return TooLarge(Thousands(size));
  if (size < QLM_HEADER_SIZE || head.size() < QLM_HEADER_SIZE) return NoQlmHeaderWords(size);
  if (header != QLM_OK) return QlmSidesWords(info.width, info.height);
  if (qlm_check_size(&info, size) == QLM_OK) return "";
  return QlmSizeWords(info.width, info.height, size, qlm_file_size(&info));
}

Result OpenQlmSource(const std::string& name, bool memory, QlmSource* source) {
  *source = QlmSource{};
  std::string why;
  if (!OpenInput(name, &source->input, &why)) return Failure(kExitCannotOpen, name, why);
  source->size = source->input.size;
  source->why = name == "-"              ? InMemory::kStandardInput
                : !source->input.regular ? InMemory::kStream
                : memory                 ? InMemory::kAsked
                                         : InMemory::kNo;
#ifdef _WIN32
  // The plug-in's calls take names in the system code page; others go in memory.
  if (source->why == InMemory::kNo && !AnsiName(name, &source->moduleName)) {
    source->why = InMemory::kNameNotAnsi;
  }
#else
  if (source->why == InMemory::kNo) source->moduleName = name;
#endif
  source->memory = source->why != InMemory::kNo;
  if (source->input.regular && source->size > QLM_MAX_FILE_SIZE) {
    source->tooLarge = WhyRejected(source);
    return Result{};
  }
  if (!source->memory) return Result{};
  switch (ReadAll(&source->input, QLM_MAX_FILE_SIZE, &source->bytes, &why)) {
    case ReadResult::kRead:
      source->size = source->bytes.size();
      return Result{};
    case ReadResult::kTooLarge:
      // Its first bytes stay, for what a viewer passing them would be told.
      source->size = source->bytes.size();
      source->tooLarge = TooLarge("more than " + Thousands(QLM_MAX_FILE_SIZE));
      return Result{};
    case ReadResult::kFailed:
    case ReadResult::kRefused:  // not asked for: no check is given
      break;
  }
  return Failure(kExitCannotOpen, name, "cannot read: " + why);
}

namespace {

std::string Plural(uint64_t count, const char* one, const char* many) {
  return Thousands(count) + " " + (count == 1 ? one : many);
}

// What a truncated file of `size` bytes lacks, its rows counted from 1 at the top.
std::string Missing(const qlm_info& info, uint64_t size) {
  const uint64_t rowBytes = 2 * uint64_t(info.width);
  const uint64_t whole = (size - QLM_HEADER_SIZE) / rowBytes;  // rows the file holds
  const uint64_t part = (size - QLM_HEADER_SIZE) % rowBytes;
  const uint64_t first = whole + 1, last = info.height;
  std::string text;
  if (part != 0) {
    text = "row " + Thousands(first) + " cut short after " + Plural(part / 2, "pixel", "pixels") +
           " of " + Thousands(info.width);
    if (first == last) return text + ", the rest left black";
    text += ", ";
  }
  const uint64_t from = part != 0 ? first + 1 : first;
  text +=
      from == last ? "row " + Thousands(last) : "rows " + Thousands(from) + "-" + Thousands(last);
  return text + " of " + Thousands(info.height) + " missing, left black";
}

}  // namespace

Result Salvage(QlmSource* source, std::string* said) {
  said->clear();
  const std::vector<unsigned char> head = HeadOf(source, kSignatureBytes);
  qlm_info info;
  if (head.size() < QLM_HEADER_SIZE || qlm_read_header(head.data(), head.size(), &info) != QLM_OK) {
    const bool other = !OtherFormat(head).empty();
    return Failure(kExitNotQlm, source->input.name,
                   WhyNotQlm(source->size, head) + (other ? "" : "; --salvage needs a header"));
  }
  const size_t exact = qlm_file_size(&info);
  const uint64_t size = source->size;
  if (size == exact && source->tooLarge.empty()) return Result{};
  std::vector<unsigned char> image;
  std::string why;
  if (!source->input.regular) {
    image.assign(source->bytes.begin(),
                 source->bytes.begin() +
                     ptrdiff_t(source->bytes.size() < exact ? source->bytes.size() : exact));
  } else if (!ReadStart(&source->input, exact, &image, &why)) {
    return Failure(kExitCannotOpen, source->input.name, "cannot read: " + why);
  }
  // A short file has pixels (it has more than its header), so Missing divides by a row's bytes.
  const uint64_t had = source->input.regular ? size : source->bytes.size();
  if (!source->input.regular && !source->tooLarge.empty()) {
    *said = "ignored everything after its first " + Thousands(exact) + " bytes";
  } else {
    *said = had > exact ? "ignored " + Plural(had - exact, "trailing byte", "trailing bytes")
                        : Missing(info, had);
  }
  image.resize(exact, 0);
  source->bytes.swap(image);
  source->size = exact;
  source->memory = true;
  source->why = InMemory::kSalvaged;
  source->tooLarge.clear();
  return Result{};
}

PluginArguments ArgumentsFor(QlmSource* source) {
  if (!source->memory) return PluginArguments{&source->moduleName[0], 0, 0};
  // An empty file still needs an address; its length says nothing is there.
  static char nothing = 0;
  char* bytes = source->bytes.empty() ? &nothing : reinterpret_cast<char*>(source->bytes.data());
  return PluginArguments{bytes, static_cast<LONG_PTR>(source->bytes.size()), 1};
}

std::vector<unsigned char> HeadOf(QlmSource* source, size_t count) {
  if (!source->input.regular) {
    size_t have = source->bytes.size() < count ? source->bytes.size() : count;
    return std::vector<unsigned char>(source->bytes.begin(),
                                      source->bytes.begin() + static_cast<ptrdiff_t>(have));
  }
  std::vector<unsigned char> head;
  std::string why;
  if (!ReadStart(&source->input, count, &head, &why)) head.clear();
  return head;
}

std::string WhyRejected(QlmSource* source) {
  return WhyNotQlm(source->size, HeadOf(source, kSignatureBytes));
}

void CloseQlmSource(QlmSource* source) {
  CloseInput(&source->input);
}
