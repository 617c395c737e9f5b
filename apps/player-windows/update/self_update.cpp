#include "update/self_update.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "base/file_io.h"
#include "base/handles.h"
#include "base/identity.h"
#include "base/portable/paths.h"
#include "base/system_error.h"
#include "base/wide_text.h"
#include "update/portable/program_image.h"
#include "update/portable/program_version.h"
#include "update/portable/self_update_rules.h"
#include "update/portable/update_limits.h"
#include "update/portable/update_texts.h"
#include "update/signature_check.h"
#include "update/update_client.h"

namespace player {
namespace {

// Reads a file through its handle at an offset, as the version reader asks.
class HandleReader : public ReadFileAt {
 public:
  explicit HandleReader(HANDLE file) : file_(file) {}
  std::string operator()(std::uint64_t offset, std::size_t size) const override {
    std::string bytes(size, '\0');
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (!ReadFile(file_, bytes.data(), static_cast<DWORD>(size), &got, &at)) got = 0;
    bytes.resize(got);
    return bytes;
  }

 private:
  HANDLE file_;
};

// The version resource of the running build's file.
std::optional<ProgramVersion> versionOfFile(const std::string& path) {
  UniqueFile file(CreateFileW(toWide(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER size{};
  if (!file || !GetFileSizeEx(file.get(), &size)) return std::nullopt;
  return readProgramVersion(HandleReader(file.get()), static_cast<std::uint64_t>(size.QuadPart));
}

// A by-handle rename to one target, its buffer made ahead of time: the
// exchange must not allocate once the running build has been moved aside.
class RenameRequest {
 public:
  explicit RenameRequest(const std::wstring& target)
      : buffer_(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t)) {
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer_.data());
    rename->ReplaceIfExists = TRUE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
    std::copy(target.begin(), target.end(), rename->FileName);
  }
  FILE_RENAME_INFO* info() const { return reinterpret_cast<FILE_RENAME_INFO*>(buffer_.data()); }
  DWORD size() const { return static_cast<DWORD>(buffer_.size()); }

 private:
  mutable std::vector<std::byte> buffer_;
};

}  // namespace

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
    if (MaybeError failed = writeAll(file_.get(), data, size)) {
      writeError_ = Error{std::string(kWriteErrorPrefix) + failed->text};
      return writeError_;
    }
    count_ += size;
    return std::nullopt;
  }

  std::uint64_t count() const { return count_; }
  bool tooLarge() const { return tooLarge_; }
  const MaybeError& writeError() const { return writeError_; }

  // The version resource of the bytes written, read through the same handle.
  std::optional<ProgramVersion> version() const {
    return readProgramVersion(HandleReader(file_.get()), count_);
  }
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

  // Makes sure every byte written is on the disk, not only in the cache: a
  // power cut after the exchange must not leave a program with holes at the
  // installed path.
  MaybeError flush() {
    if (!FlushFileBuffers(file_.get())) return Error{"flush " + path_ + ": " + lastSystemError().text};
    return std::nullopt;
  }

  // Renames this very file (not whatever now has its name) as `rename` says,
  // and flushes it so that the new name is on the disk too. Allocates
  // nothing: it runs while the running build is moved aside. Gives the
  // system's error code, 0 on success.
  DWORD renameTo(const RenameRequest& rename) {
    if (!SetFileInformationByHandle(file_.get(), FileRenameInfo, rename.info(), rename.size())) {
      return GetLastError();
    }
    // The data was flushed before the exchange; a failure here leaves only
    // the name's durability in doubt, and the new build is already in place.
    FlushFileBuffers(file_.get());
    return ERROR_SUCCESS;
  }

  // Closes it where it stands; on failure the file is deleted first.
  void discard() {
    FILE_DISPOSITION_INFO remove{TRUE};
    SetFileInformationByHandle(file_.get(), FileDispositionInfo, &remove, sizeof(remove));
    file_.reset();
  }
  void close() { file_.reset(); }
  bool isOpen() const { return static_cast<bool>(file_); }

 private:
  UniqueFile file_;
  std::string path_;
  std::uint64_t count_ = 0;
  bool tooLarge_ = false;
  MaybeError writeError_;
};

namespace {

// A rename replacing the target, on the disk before it returns. Gives the
// system's error code, 0 on success; allocates nothing.
DWORD moveDurably(const std::wstring& from, const std::wstring& to) {
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return GetLastError();
  }
  return ERROR_SUCCESS;
}

// Once the running build is moved aside, puts it back at its place on every
// way out (an error, a throw) unless the new build took that place.
class WayBack {
 public:
  WayBack(const std::wstring& oldBuild, const std::wstring& exe) : oldBuild_(oldBuild), exe_(exe) {}
  WayBack(const WayBack&) = delete;
  WayBack& operator=(const WayBack&) = delete;
  ~WayBack() {
    if (pending_) goBack();
  }

  void dismiss() { pending_ = false; }
  DWORD goBack() {
    pending_ = false;
    return moveDurably(oldBuild_, exe_);
  }

 private:
  const std::wstring& oldBuild_;
  const std::wstring& exe_;
  bool pending_ = true;
};

// Downloads into the new-build file and proves it: written whole, complete,
// within bounds, a Windows x64 GUI program, signed as the rules ask and, for
// a signed release, a newer build of its edition. A body that stops early,
// for whatever cause (cut short, stalled, out of time), leaves the file
// incomplete; a write that fails says so instead. On failure the file is
// gone and the error is the page's text.
MaybeError downloadAndProve(UpdateResponse& body, NewBuildFile& file, const std::string& exe,
                            const UpdateContext& context) {
  MaybeError copyFailed = body.copyBodyTo(file, context.progress);
  context.atStep(UpdateStep::downloaded);
  if (file.tooLarge()) return Error{std::string(kTooLargeText)};
  if (file.writeError()) return file.writeError();
  if (copyFailed || file.count() < kMinimumUpdateSize) return Error{std::string(kIncompleteText)};
  if (!isWindowsX64GuiProgram(file.head(), file.count())) return Error{std::string(kInvalidProgramText)};
  auto running = checkUpdateSignature(exe, file.handle(), file.path());
  if (!running) return running.error();
  if (running.value() == RunningBuild::development) return std::nullopt;
  return checkNewerOfSameEdition(versionOfFile(exe), file.version());
}

// Puts the proved file at `exe`, keeping the running build as `oldBuild`.
// The running file is only ever moved aside, never overwritten or deleted.
// Everything that allocates is done before the first rename; error texts are
// made only once the files are back in a known state.
MaybeError exchange(NewBuildFile& file, const std::string& exe, const std::string& oldBuild,
                    const UpdateContext& context) {
  const std::wstring wideExe = toWide(exe);
  const std::wstring wideOldBuild = toWide(oldBuild);
  const RenameRequest toExe(wideExe);
  const std::string newBuild = file.path();

  DeleteFileW(wideOldBuild.c_str());
  if (DWORD failed = moveDurably(wideExe, wideOldBuild)) {
    return Error{renameError(exe, oldBuild, systemError(failed).text)};
  }
  WayBack wayBack(wideOldBuild, wideExe);
  context.atStep(UpdateStep::movedAside);
  const DWORD failed = file.renameTo(toExe);
  if (failed == ERROR_SUCCESS) {
    wayBack.dismiss();
    return std::nullopt;
  }
  context.atStep(UpdateStep::goingBack);
  const DWORD back = wayBack.goBack();
  Error error{renameError(newBuild, exe, systemError(failed).text)};
  // Neither build is at its place now: say both, so the cause can be found.
  if (back) error.text += "; " + renameError(oldBuild, exe, systemError(back).text);
  return error;
}

}  // namespace

ProvedBuild::ProvedBuild(std::unique_ptr<NewBuildFile> file, std::string exe)
    : file_(std::move(file)), exe_(std::move(exe)) {}
ProvedBuild::ProvedBuild(ProvedBuild&&) noexcept = default;
ProvedBuild& ProvedBuild::operator=(ProvedBuild&&) noexcept = default;
ProvedBuild::~ProvedBuild() {
  if (file_ && file_->isOpen()) file_->discard();
}

MaybeError ProvedBuild::install(const UpdateContext& context) {
  MaybeError failed = exchange(*file_, exe_, oldBuildFileFor(exe_), context);
  file_->close();  // before the restart: the new build must be free to start
  return failed ? failed : context.restart();
}

Result<ProvedBuild> downloadUpdate(const Url& address, const UpdateContext& context) {
  auto response = fetchUpdate(address, context.timeLimit, context.cancel);
  if (!response) return response.error();
  // From here the response (and its connection) closes on every way out.
  std::unique_ptr<UpdateResponse> body = std::move(response.value());
  if (body->status() != 200) return Error{downloadStatusError(body->status())};

  auto runningExe = context.runningExePath();
  if (!runningExe) return runningExe.error();
  const std::string& exe = runningExe.value();

  auto created = NewBuildFile::create(newBuildFileFor(exe));
  if (!created) return created.error();
  auto file = std::make_unique<NewBuildFile>(std::move(created.value()));
  MaybeError unproved = downloadAndProve(*body, *file, exe, context);
  body.reset();
  if (!unproved) unproved = file->flush();
  if (unproved) {
    file->discard();
    return *unproved;
  }
  context.atStep(UpdateStep::checked);
  return ProvedBuild(std::move(file), exe);
}

MaybeError putBackPreviousBuild(const std::string& exe) {
  const std::wstring wideExe = toWide(exe);
  const std::wstring wideOldBuild = toWide(oldBuildFileFor(exe));
  if (GetFileAttributesW(wideExe.c_str()) != INVALID_FILE_ATTRIBUTES) return std::nullopt;
  if (GetFileAttributesW(wideOldBuild.c_str()) == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  if (DWORD failed = moveDurably(wideOldBuild, wideExe))
    return Error{renameError(oldBuildFileFor(exe), exe, systemError(failed).text)};
  return std::nullopt;
}

MaybeError updateWith(std::string_view address, const UpdateContext& context) {
  auto url = parseUpdateAddress(address);
  if (!url) return url.error();
  auto proved = downloadUpdate(url.value(), context);
  if (!proved) return proved.error();
  return proved.value().install(context);
}

UpdateContext programUpdateContext(std::function<MaybeError()> restartIntoNewBuild) {
  UpdateContext context;
  context.runningExePath = runningExePath;
  context.restart = std::move(restartIntoNewBuild);
  return context;
}

}  // namespace player
