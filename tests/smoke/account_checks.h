#pragma once
// Who the driver runs as, read from its own token (the test edition it
// starts inherits it), and the driver started again as another local user
// on this desktop: the standard user's pass of the smoke run.
#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/portable/error.h"

namespace smoke {

struct Account {
  std::string name;
  DWORD integrity = 0;  // the mandatory label's RID (0x2000 medium, 0x3000 high)
  bool elevated = false;
  bool administrator = false;  // the Administrators group enabled in the token
  bool standardUser() const;
  std::string describe() const;
};
player::Result<Account> currentAccount();

// Starts this driver again as `user` (password from SMOKE_USER_PASSWORD,
// removed from this process's environment) with `arguments`, on this
// desktop with the user's profile loaded (CreateProcessWithLogonW), waits
// at most `limit` for it and gives its exit code. Its output is its log.
player::Result<DWORD> runAsUser(const std::string& user, const std::vector<std::wstring>& arguments,
                                std::chrono::seconds limit);

}  // namespace smoke
