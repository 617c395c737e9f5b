#include "update/self_update.h"

#include <windows.h>

#include "base/portable/paths.h"
#include "update/portable/update_rules.h"
#include "base/handles.h"
#include "startup/identity.h"
#include "startup/lifecycle.h"
#include "update/signature_check.h"
#include "base/file_io.h"
#include "base/system_error.h"
#include "update/update_client.h"
#include "base/wide_text.h"

namespace player {
namespace {

// The new-build file, written piece by piece and counted.
class NewBuildFile : public ByteSink {
 public:
  explicit NewBuildFile(UniqueFile file) : file_(std::move(file)) {}
  MaybeError write(const unsigned char* data, std::size_t size) override {
    if (MaybeError failed = writeAll(file_.get(), data, size)) return failed;
    count_ += size;
    return std::nullopt;
  }
  std::uint64_t count() const { return count_; }
  void close() { file_.reset(); }  // a failure to close is of no use to anyone

 private:
  UniqueFile file_;
  std::uint64_t count_ = 0;
};

// Readers (a virus scanner, say) may look while it is written.
Result<UniqueFile> createEmpty(const std::string& path) {
  UniqueFile file(CreateFileW(toWide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return Error{openError(path, lastSystemError().text)};
  return file;
}

MaybeError moveReplacing(const std::string& from, const std::string& to) {
  if (!MoveFileExW(toWide(from).c_str(), toWide(to).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return Error{renameError(from, to, lastSystemError().text)};
  }
  return std::nullopt;
}

void deleteQuietly(const std::string& path) { DeleteFileW(toWide(path).c_str()); }

}  // namespace

MaybeError updateWith(std::string_view address, const UpdateContext& context) {
  if (!isUpdateAddress(address)) return Error{std::string(kInvalidAddressText)};

  auto response = fetchUpdate(address);
  if (!response) return response.error();
  // From here the response (and its connection) closes on every way out.
  std::unique_ptr<UpdateResponse> body = std::move(response.value());
  if (body->status() != 200) return Error{downloadStatusError(body->status())};

  auto runningExe = context.runningExePath();
  if (!runningExe) return runningExe.error();
  const std::string& exe = runningExe.value();
  const std::string newBuild = newBuildFileFor(exe);
  const std::string oldBuild = oldBuildFileFor(exe);

  auto created = createEmpty(newBuild);
  if (!created) return created.error();
  NewBuildFile file(std::move(created.value()));
  MaybeError copyFailed = body->copyBodyTo(file);
  file.close();
  body.reset();
  if (copyFailed || file.count() < kMinimumUpdateSize) {
    deleteQuietly(newBuild);
    return Error{std::string(kIncompleteText)};
  }
  if (MaybeError unsigned_ = checkUpdateSignature(exe, newBuild)) {
    deleteQuietly(newBuild);
    return unsigned_;
  }

  // The running file is only ever moved aside, never overwritten or deleted.
  deleteQuietly(oldBuild);
  if (MaybeError failed = moveReplacing(exe, oldBuild)) return failed;
  if (MaybeError failed = moveReplacing(newBuild, exe)) {
    std::ignore = moveReplacing(oldBuild, exe);  // the way back; nothing more to do if it fails too
    return failed;
  }
  return context.restart();
}

MaybeError update(std::string_view address) {
  return updateWith(address, UpdateContext{runningExePath, restart});
}

}  // namespace player
