/*
 * Reads the current process's token into a small record of name, integrity level, elevation and
 * administrator membership, and starts this same executable again under another local account. The
 * two halves are independent: currentAccount() fills an Account that standardUser() and describe()
 * then interpret, while runAsUser() takes a password from the environment, launches, waits and
 * hands back the exit code. The password variable is removed once it has been read, so a second
 * runAsUser() in the same process finds none.
 */
#include "account_checks.h"

#include "base/handles.h"
#include "base/system_error.h"
#include "base/wide_text.h"
#include "install/portable/command_line.h"

namespace smoke {
namespace {

constexpr wchar_t kPasswordVariable[] = L"SMOKE_USER_PASSWORD";

// The tests run from the highest level down, so a level between two named ones takes the lower
// name: 0x2100 is below high (0x3000) and reads "medium". An integrity left at 0 reads "low".
std::string integrityName(DWORD rid) {
  if (rid >= SECURITY_MANDATORY_SYSTEM_RID) return "system";
  if (rid >= SECURITY_MANDATORY_HIGH_RID) return "high";
  if (rid >= SECURITY_MANDATORY_MEDIUM_RID) return "medium";
  return "low";
}

// The first call passes no buffer and is expected to fail; it only reports the size needed. Empty
// means the information could not be read, so callers must check before casting the bytes.
std::vector<unsigned char> tokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind) {
  DWORD size = 0;
  GetTokenInformation(token, kind, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (size == 0 || !GetTokenInformation(token, kind, buffer.data(), size, &size)) return {};
  return buffer;
}

}  // namespace

// Medium must match exactly: 0x2100, which describe() also calls medium, does not pass.
bool Account::standardUser() const {
  return integrity == SECURITY_MANDATORY_MEDIUM_RID && !elevated && !administrator;
}

std::string Account::describe() const {
  return name + ": " + integrityName(integrity) + " integrity, " + (elevated ? "elevated" : "not elevated") +
         ", " + (administrator ? "an administrator" : "not an administrator");
}

// Only failing to open the token is an error. Each later query that fails leaves its field at the
// default, such as an empty name or integrity 0.
player::Result<Account> currentAccount() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return player::lastSystemError();
  const player::UniqueHandle token(raw);
  Account account;
  wchar_t name[257] = {};
  DWORD length = 257;
  if (GetUserNameW(name, &length)) account.name = player::toUtf8(name);
  const auto label = tokenInformation(token.get(), TokenIntegrityLevel);
  if (!label.empty()) {
    const auto* mandatory = reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(label.data());
    const PSID sid = mandatory->Label.Sid;
    // The level is the SID's last subauthority, hence the count minus one. The SID lies inside the
    // label buffer, which must stay alive until here.
    account.integrity = *GetSidSubAuthority(sid, *GetSidSubAuthorityCount(sid) - 1);
  }
  TOKEN_ELEVATION elevation{};
  DWORD size = sizeof elevation;
  if (GetTokenInformation(token.get(), TokenElevation, &elevation, size, &size))
    account.elevated = elevation.TokenIsElevated != 0;
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  if (AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                               &administrators)) {
    BOOL member = FALSE;
    // A null token means the caller's own. A group present only for denying access does not count,
    // so an administrator's filtered token gives false.
    if (CheckTokenMembership(nullptr, administrators, &member)) account.administrator = member != FALSE;
    FreeSid(administrators);
  }
  return account;
}

player::Result<DWORD> runAsUser(const std::string& user, const std::vector<std::wstring>& arguments,
                                std::chrono::seconds limit) {
  std::wstring password(256, L'\0');
  const DWORD length = GetEnvironmentVariableW(kPasswordVariable, password.data(), 256);
  // On success the length leaves out the terminator, so 255 characters is the longest password
  // that fits; a longer one returns the size needed, 257 or more.
  if (length == 0 || length >= 256) {
    return player::Error{"no password for " + user + " in SMOKE_USER_PASSWORD"};
  }
  password.resize(length);
  // Nothing this driver starts (the page servers) gets to read it.
  SetEnvironmentVariableW(kPasswordVariable, nullptr);

  std::wstring self(32768, L'\0');
  self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  // The command line repeats the program's path first, because the new process takes its first
  // word as argv[0]. It is a writable string, as the call may modify the buffer.
  std::wstring line = player::toWide(player::quoteArgument(player::toUtf8(self)));
  for (const std::wstring& argument : arguments)
    line += L" " + player::toWide(player::quoteArgument(player::toUtf8(argument)));
  const std::wstring folder = self.substr(0, self.find_last_of(L'\\'));

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION created{};
  // No environment given: the new process gets one made from the user's
  // profile, as at the user's own log-on.
  const BOOL started = CreateProcessWithLogonW(
      player::toWide(user).c_str(), L".", password.c_str(), LOGON_WITH_PROFILE, self.c_str(), line.data(),
      CREATE_UNICODE_ENVIRONMENT, nullptr, folder.c_str(), &startup, &created);
  SecureZeroMemory(password.data(), password.size() * sizeof(wchar_t));
  if (!started) {
    const DWORD code = GetLastError();
    return player::Error{
        "cannot start the driver as " + user + ": " +
        (code == 0 ? std::string("the system gave no reason") : player::lastSystemError().text)};
  }
  const player::UniqueHandle process(created.hProcess);
  const player::UniqueHandle thread(created.hThread);
  // The wait takes milliseconds: a limit of 60 s becomes 60000. A process that outlasts it is
  // ended, so no copy is left running on the desktop.
  if (WaitForSingleObject(process.get(), static_cast<DWORD>(limit.count() * 1000)) != WAIT_OBJECT_0) {
    TerminateProcess(process.get(), 1);
    return player::Error{"the driver started as " + user + " still runs after " +
                         std::to_string(limit.count()) + " s"};
  }
  DWORD code = 1;
  GetExitCodeProcess(process.get(), &code);
  return code;
}

}  // namespace smoke
