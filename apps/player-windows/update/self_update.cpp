#include "update/self_update.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "base/file_io.h"
#include "base/handles.h"
#include "base/identity.h"
#include "base/portable/paths.h"
#include "base/system_error.h"
#include "base/wide_text.h"
#include "install/restart.h"
#include "update/portable/program_image.h"
#include "update/portable/update_limits.h"
#include "update/portable/update_rules.h"
#include "update/portable/update_texts.h"
#include "update/signature_check.h"
#include "update/update_client.h"

namespace player {
namespace {

// The new-build file, written piece by piece and counted, and held open from
// its creation to the exchange so that the bytes checked are the bytes
// installed: no other process may write, delete or rename it meanwhile.
class NewBuildFile : public ByteSink {
 public:
  NewBuildFile(UniqueFile file, std::string path) : file_(std::move(file)), path_(std::move(path)) {}

  static Result<NewBuildFile> create(const std::string& path) {
    // Readers (a virus scanner, say) may look, if they share delete access as
    // scanners do; nobody may write, delete or rename it.
    UniqueFile file(CreateFileW(toWide(path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ,
                                nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return Error{openError(path, lastSystemError().text)};
    return NewBuildFile(std::move(file), path);
  }

  MaybeError write(const unsigned char* data, std::size_t size) override {
    if (size > kMaxUpdateSize - count_) {
      tooLarge_ = true;
      return Error{std::string(kTooLargeText)};
    }
    if (MaybeError failed = writeAll(file_.get(), data, size)) return failed;
    count_ += size;
    return std::nullopt;
  }

  std::uint64_t count() const { return count_; }
  bool tooLarge() const { return tooLarge_; }
  HANDLE handle() const { return file_.get(); }
  const std::string& path() const { return path_; }

  // The first bytes, read back through the same handle.
  std::string head() const {
    std::string bytes(kProgramHeadBytes, '\0');
    LARGE_INTEGER start{};
    DWORD got = 0;
    if (!SetFilePointerEx(file_.get(), start, nullptr, FILE_BEGIN) ||
        !ReadFile(file_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr)) {
      return {};
    }
    bytes.resize(got);
    return bytes;
  }

  // Renames this very file (not whatever now has its name) to `target`.
  MaybeError renameTo(const std::string& target) {
    std::wstring wideTarget = toWide(target);
    std::vector<std::byte> buffer(sizeof(FILE_RENAME_INFO) + wideTarget.size() * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = TRUE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(wideTarget.size() * sizeof(wchar_t));
    std::copy(wideTarget.begin(), wideTarget.end(), info->FileName);
    if (!SetFileInformationByHandle(file_.get(), FileRenameInfo, info, static_cast<DWORD>(buffer.size()))) {
      return Error{renameError(path_, target, lastSystemError().text)};
    }
    path_ = target;
    return std::nullopt;
  }

  // Closes it where it stands; on failure the file is deleted first.
  void discard() {
    FILE_DISPOSITION_INFO remove{TRUE};
    SetFileInformationByHandle(file_.get(), FileDispositionInfo, &remove, sizeof(remove));
    file_.reset();
  }
  void close() { file_.reset(); }

 private:
  UniqueFile file_;
  std::string path_;
  std::uint64_t count_ = 0;
  bool tooLarge_ = false;
};

MaybeError moveReplacing(const std::string& from, const std::string& to) {
  if (!MoveFileExW(toWide(from).c_str(), toWide(to).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return Error{renameError(from, to, lastSystemError().text)};
  }
  return std::nullopt;
}

void deleteQuietly(const std::string& path) { DeleteFileW(toWide(path).c_str()); }

// Downloads into the new-build file and proves it: complete, within bounds, a
// Windows x64 GUI program, signed as the rules ask. A body that stops early,
// for whatever cause (cut short, stalled, out of time), leaves the file
// incomplete. On failure the file is gone and the error is the page's text.
MaybeError downloadAndProve(UpdateResponse& body, NewBuildFile& file, const std::string& exe) {
  MaybeError copyFailed = body.copyBodyTo(file);
  if (file.tooLarge()) return Error{std::string(kTooLargeText)};
  if (copyFailed || file.count() < kMinimumUpdateSize) return Error{std::string(kIncompleteText)};
  if (!isWindowsX64GuiProgram(file.head())) return Error{std::string(kInvalidProgramText)};
  return checkUpdateSignature(exe, file.handle(), file.path());
}

// Puts the proved file at `exe`, keeping the running build as `oldBuild`.
// The running file is only ever moved aside, never overwritten or deleted.
MaybeError exchange(NewBuildFile& file, const std::string& exe, const std::string& oldBuild,
                    const UpdateContext& context) {
  deleteQuietly(oldBuild);
  if (MaybeError failed = moveReplacing(exe, oldBuild)) return failed;
  context.atStep(UpdateStep::movedAside);
  MaybeError failed = file.renameTo(exe);
  if (!failed) return std::nullopt;
  context.atStep(UpdateStep::goingBack);
  if (MaybeError back = moveReplacing(oldBuild, exe)) {
    // Neither build is at its place now: say both, so the cause can be found.
    return Error{failed->text + "; " + back->text};
  }
  return failed;
}

// The update of a checked address.
MaybeError updateFrom(const Url& address, const UpdateContext& context) {
  auto response = fetchUpdate(address, context.timeLimit);
  if (!response) return response.error();
  // From here the response (and its connection) closes on every way out.
  std::unique_ptr<UpdateResponse> body = std::move(response.value());
  if (body->status() != 200) return Error{downloadStatusError(body->status())};

  auto runningExe = context.runningExePath();
  if (!runningExe) return runningExe.error();
  const std::string& exe = runningExe.value();

  auto created = NewBuildFile::create(newBuildFileFor(exe));
  if (!created) return created.error();
  NewBuildFile& file = created.value();
  MaybeError unproved = downloadAndProve(*body, file, exe);
  body.reset();
  if (unproved) {
    file.discard();
    return unproved;
  }
  context.atStep(UpdateStep::checked);
  MaybeError failed = exchange(file, exe, oldBuildFileFor(exe), context);
  file.close();  // before the restart: the new build must be free to start
  return failed ? failed : context.restart();
}

}  // namespace

MaybeError updateWith(std::string_view address, const UpdateContext& context) {
  auto url = parseUpdateAddress(address);
  if (!url) return url.error();
  return updateFrom(url.value(), context);
}

MaybeError update(std::string_view address) {
  return updateWith(address, UpdateContext{runningExePath, restart});
}

}  // namespace player
