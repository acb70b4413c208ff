#include "tools/spihost/qlm_input.h"

#include "common/common.h"
#include "qlm.h"

namespace {

std::string TooLarge(const std::string& size) {
  return "file is " + size + " bytes; the largest QLM image (512 x 512) is " +
         Thousands(QLM_MAX_FILE_SIZE) + " bytes";
}

}  // namespace

std::string WhyNotQlm(uint64_t size, const std::vector<unsigned char>& head) {
  qlm_info info = {0, 0};
  const int header = qlm_read_header(head.data(), head.size(), &info);
  // A readable header tells by how much a large file misses; any other is measured against
  // the largest image.
  if (size > QLM_MAX_FILE_SIZE && header != QLM_OK) return TooLarge(Thousands(size));
  if (size < QLM_HEADER_SIZE || head.size() < QLM_HEADER_SIZE) {
    return "file is " + Thousands(size) + " bytes; a QLM image has at least its 4-byte header";
  }
  const std::string dimensions = Thousands(info.width) + " x " + Thousands(info.height);
  if (header != QLM_OK) return "header says " + dimensions + "; the largest is 512 x 512";
  if (qlm_check_size(&info, size) == QLM_OK) return "";
  const uint64_t expected = qlm_file_size(&info);
  const std::string off =
      size < expected
          ? "truncated"
          : Thousands(size - expected) + (size - expected == 1 ? " byte" : " bytes") + " too many";
  return "file is " + Thousands(size) + " bytes; a " + dimensions + " QLM image is " +
         Thousands(expected) + " bytes (" + off + ")";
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

PluginArguments ArgumentsFor(QlmSource* source) {
  if (!source->memory) return PluginArguments{&source->moduleName[0], 0, 0};
  // An empty file still needs an address; its length says nothing is there.
  static char nothing = 0;
  char* bytes = source->bytes.empty() ? &nothing : reinterpret_cast<char*>(source->bytes.data());
  return PluginArguments{bytes, static_cast<long>(source->bytes.size()), 1};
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
  return WhyNotQlm(source->size, HeadOf(source, QLM_HEADER_SIZE));
}

void CloseQlmSource(QlmSource* source) {
  CloseInput(&source->input);
}
