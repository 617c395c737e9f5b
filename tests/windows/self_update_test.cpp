// The self-update under Wine against the HTTPS test servers that
// run_with_server.py starts on 127.0.0.1: the real WinHTTP client, real files
// beside a stand-in running executable, real renames and real faults (files
// held open). `restart` is replaced through the seam, except in the
// whole-road test, which runs a probe build that restarts for real.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "base/handles.h"
#include "base/wide_text.h"
#include "support/scoped_environment.h"
#include "update/portable/update_limits.h"
#include "update/portable/update_texts.h"
#include "update/self_update.h"
#include "update/update_worker.h"

namespace player {
namespace {

std::string env(const char* name) {
  wchar_t buffer[1024];
  DWORD n = GetEnvironmentVariableW(toWide(name).c_str(), buffer, 1024);
  return n > 0 && n < 1024 ? toUtf8(std::wstring(buffer, n)) : std::string();
}

bool exists(const std::string& path) {
  return GetFileAttributesW(toWide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Read with every sharing allowed, as a well-behaved reader (a scanner) does:
// the update holds its new-build file with delete access.
std::string readAll(const std::string& path) {
  UniqueFile file(CreateFileW(toWide(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  std::string bytes;
  char piece[65536];
  DWORD got = 0;
  while (file && ReadFile(file.get(), piece, sizeof(piece), &got, nullptr) && got > 0)
    bytes.append(piece, got);
  return bytes;
}

// What the server's /bytes/<n> and /gzip/<n> send, decompressed: a
// program's headers, then a fixed pattern.
std::string servedPattern(std::size_t n) {
  std::string block(4096, '\0');
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  std::string out = readAll(env("UPDATE_TEST_FILES") + "\\head.bin").substr(0, n);
  while (out.size() + block.size() <= n) out += block;
  out += block.substr(0, n - out.size());
  return out;
}

void removeTree(const std::wstring& dir) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((dir + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      std::wstring path = dir + L"\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        removeTree(path);
      } else {
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  RemoveDirectoryW(dir.c_str());
}

// A file held open the way another program would, without delete sharing.
UniqueFile holdOpen(const std::string& path, DWORD access, DWORD share, DWORD disposition) {
  return UniqueFile(
      CreateFileW(toWide(path).c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
}

class UpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(env("UPDATE_TEST_PORT").empty()) << "run through run_with_server.py";
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    static int counter = 0;
    dir_ = toUtf8(temp) + "update-test-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(++counter);
    ASSERT_TRUE(CreateDirectoryW(toWide(dir_).c_str(), nullptr));
    exe_ = dir_ + "\\Player.exe";
    installRunning("probe-a.exe");
  }
  void TearDown() override { removeTree(toWide(dir_)); }

  static std::string served(const std::string& name) { return env("UPDATE_TEST_FILES") + "\\" + name; }
  void installRunning(const std::string& name) {
    ASSERT_TRUE(CopyFileW(toWide(served(name)).c_str(), toWide(exe_).c_str(), FALSE)) << name;
    previous_ = readAll(exe_);
  }
  static std::string url(const std::string& path, const char* host = "localhost",
                         const char* portVariable = "UPDATE_TEST_PORT") {
    return std::string("https://") + host + ":" + env(portVariable) + path;
  }

  UpdateContext context() {
    UpdateContext context;
    context.runningExePath = [this]() -> Result<std::string> { return exe_; };
    context.restart = [this]() -> MaybeError {
      ++restarts_;
      return restartError_;
    };
    context.timeLimit = timeLimit_;
    context.atStep = [this](UpdateStep step) {
      if (atStep_) atStep_(step);
    };
    return context;
  }
  MaybeError run(std::string_view address) { return updateWith(address, context()); }

  static std::size_t requestsLogged() {
    std::string log = readAll(env("UPDATE_TEST_LOG"));
    return static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n'));
  }
  static std::vector<std::string> logLinesFrom(std::size_t first) {
    std::string log = readAll(env("UPDATE_TEST_LOG"));
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
      lines.push_back(log.substr(start, end - start));
    }
    return std::vector<std::string>(lines.begin() + static_cast<long>(std::min(first, lines.size())),
                                    lines.end());
  }

  std::string novo() const { return exe_ + ".novo"; }
  std::string velho() const { return exe_ + ".velho"; }
  void expectUntouched(const std::string& label) {
    EXPECT_EQ(readAll(exe_), previous_) << label;
    EXPECT_FALSE(exists(novo())) << label;
    EXPECT_FALSE(exists(velho())) << label;
    EXPECT_EQ(restarts_, 0) << label;
  }
  void expectExchanged(const std::string& newBuild, const std::string& label) {
    EXPECT_TRUE(readAll(exe_) == newBuild) << label;
    EXPECT_TRUE(readAll(velho()) == previous_) << label;
    EXPECT_FALSE(exists(novo())) << label;
  }
  void reset() {
    DeleteFileW(toWide(velho()).c_str());
    DeleteFileW(toWide(novo()).c_str());
    installRunning("probe-a.exe");
    restarts_ = 0;
  }

  std::string dir_, exe_, previous_;
  int restarts_ = 0;
  MaybeError restartError_;
  std::chrono::milliseconds timeLimit_ = kDownloadTimeLimit;
  std::function<void(UpdateStep)> atStep_;
};

TEST_F(UpdateTest, AddressForms) {
  const std::string accepted[] = {"/bytes/1000000/p.exe", "/bytes/1000000/p.exe?v=2&f=x.zip",
                                  "/bytes/1000000/p.exe?"};
  for (const std::string& path : accepted) {
    MaybeError error = run(url(path));
    EXPECT_FALSE(error) << path << ": " << (error ? error->text : "");
    expectExchanged(servedPattern(1'000'000), path);
    EXPECT_EQ(restarts_, 1) << path;
    reset();
  }
  const std::string port = env("UPDATE_TEST_PORT");
  const std::string refused[] = {url("/bytes/1000000/p.exe#frag"), url("/bytes/1000000/p.EXE"),
                                 "HTTPS://localhost:" + port + "/bytes/1000000/p.exe",
                                 "http://localhost:" + port + "/bytes/1000000/p.exe",
                                 url("/bytes/1000000/p.zip?f=p.exe")};
  std::size_t before = requestsLogged();
  for (const std::string& address : refused) {
    MaybeError error = run(address);
    ASSERT_TRUE(error) << address;
    EXPECT_EQ(error->text, kInvalidAddressText) << address;
    expectUntouched(address);
  }
  EXPECT_EQ(requestsLogged(), before) << "a refused address sends nothing";
}

TEST_F(UpdateTest, StatusOtherThan200) {
  for (int status : {404, 206, 500}) {
    MaybeError error = run(url("/status/" + std::to_string(status) + "/p.exe"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->text, "download " + std::to_string(status));
    expectUntouched(std::to_string(status));
  }
}

TEST_F(UpdateTest, MinimumSizeCountsDecompressedBytes) {
  struct Case {
    const char* path;
    bool installed;
    std::size_t size;
  };
  const Case cases[] = {
      {"/bytes/100000/p.exe", true, 100'000},   {"/bytes/99999/p.exe", false, 0},
      {"/bytes/300000/p.exe", true, 300'000},    // the size of the program itself
      {"/gzip/1500000/p.exe", true, 1'500'000},  // far fewer bytes on the wire
      {"/gzip/99999/p.exe", false, 0},          {"/cut/2000000/p.exe", false, 0},  // server closes halfway
  };
  for (const Case& c : cases) {
    MaybeError error = run(url(c.path));
    if (c.installed) {
      EXPECT_FALSE(error) << c.path << ": " << (error ? error->text : "");
      expectExchanged(servedPattern(c.size), c.path);
    } else {
      ASSERT_TRUE(error) << c.path;
      EXPECT_EQ(error->text, kIncompleteText) << c.path;
      expectUntouched(c.path);
    }
    reset();
  }
}

TEST_F(UpdateTest, RequestHeadersAndRedirects) {
  std::size_t first = requestsLogged();
  MaybeError error = run(url("/redirect/9/p.exe"));
  ASSERT_FALSE(error) << error->text;
  expectExchanged(servedPattern(1'000'000), "nine redirects");
  std::vector<std::string> lines = logLinesFrom(first);
  ASSERT_EQ(lines.size(), 10u);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_NE(lines[i].find("\"Accept-Encoding\": \"gzip\""), std::string::npos) << lines[i];
    EXPECT_EQ(lines[i].find("Cookie"), std::string::npos) << lines[i];
    EXPECT_NE(lines[i].find("\"User-Agent\": \"RadioKAMBRUL/0.0.2\""), std::string::npos) << lines[i];
    if (i == 0) {
      EXPECT_EQ(lines[i].find("Referer"), std::string::npos);
    } else {
      std::string referer = "\"Referer\": \"" + url("/redirect/" + std::to_string(10 - i) + "/p.exe") + "\"";
      EXPECT_NE(lines[i].find(referer), std::string::npos) << lines[i];
    }
  }
  reset();

  first = requestsLogged();
  error = run(url("/redirect/10/p.exe"));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->text, "Get \"" + url("/redirect/0/p.exe") + "\": stopped after 10 redirects");
  EXPECT_EQ(logLinesFrom(first).size(), 10u);
  expectUntouched("ten redirects");
}

TEST_F(UpdateTest, RequestFailuresUseTheClientForm) {
  const std::string port = env("UPDATE_TEST_PORT");
  struct Case {
    std::string address;
    std::string prefix;
  };
  const Case cases[] = {
      // A redirect that leaves https is refused, and never sent.
      {url("/tohttp/p.exe"), "Get \"http://127.0.0.1:" + port + "/bytes/1000000/p.exe\": "},
      // Root not trusted by the prefix.
      {url("/bytes/1000000/p.exe", "localhost", "UPDATE_TEST_UNTRUSTED_PORT"),
       "Get \"" + url("/bytes/1000000/p.exe", "localhost", "UPDATE_TEST_UNTRUSTED_PORT") + "\": "},
      // Trusted root, but the certificate names localhost only.
      {url("/bytes/1000000/p.exe", "127.0.0.1"),
       "Get \"" + url("/bytes/1000000/p.exe", "127.0.0.1") + "\": "},
      // Nothing listens on port 1.
      {"https://127.0.0.1:1/p.exe", "Get \"https://127.0.0.1:1/p.exe\": "},
      {"https://localhost:99999/p.exe", "parse \"https://localhost:99999/p.exe\": "},
  };
  for (const Case& c : cases) {
    MaybeError error = run(c.address);
    ASSERT_TRUE(error) << c.address;
    EXPECT_EQ(error->text.rfind(c.prefix, 0), 0u) << error->text;
    EXPECT_GT(error->text.size(), c.prefix.size()) << "a cause follows: " << error->text;
    expectUntouched(c.address);
  }
}

TEST_F(UpdateTest, RunningProgramsPathNotFound) {
  // The system's text passes through.
  UpdateContext noPath = context();
  noPath.runningExePath = []() -> Result<std::string> {
    return Error{"The specified module could not be found."};
  };
  MaybeError error = updateWith(url("/bytes/1000000/p.exe"), noPath);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->text, "The specified module could not be found.");
  expectUntouched("no path");
}

// Something in the way of one of the update's file steps: that step fails,
// naming itself, its files and the system's cause; the previous build stays
// at P and nothing restarts.
TEST_F(UpdateTest, AnObstacleStopsItsFileStepAndLeavesThePreviousBuildAtP) {
  struct Obstacle {
    const char* label;
    std::function<UniqueFile()> place;  // what it holds stays held through the update
    std::string failedStep;             // how the error begins
    std::function<void()> leaves;       // what else the case leaves behind, checked
  };
  const Obstacle obstacles[] = {
      {"a folder where the new-build file belongs",
       [this] {
         CreateDirectoryW(toWide(novo()).c_str(), nullptr);
         return UniqueFile();
       },
       "open " + novo() + ": ",
       [this] {
         EXPECT_FALSE(exists(velho()));
         RemoveDirectoryW(toWide(novo()).c_str());
       }},
      // A scanner, say, holding it without delete sharing: it cannot be taken over.
      {"the new-build file held by another reader",
       [this] { return holdOpen(novo(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, CREATE_ALWAYS); },
       "open " + novo() + ": ", [this] { EXPECT_FALSE(exists(velho())); }},
      {"an earlier build still in use where P is moved aside",
       [this] {
         { std::ofstream(toWide(velho()).c_str(), std::ios::binary) << "earlier build"; }
         return holdOpen(velho(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
       },
       "rename " + exe_ + " " + velho() + ": ", [this] { EXPECT_EQ(readAll(velho()), "earlier build"); }},
      // Once P is moved aside a folder takes its name, and goes before the
      // way back, which restores P.
      {"a folder at P once it is moved aside",
       [this] {
         atStep_ = [this](UpdateStep step) {
           if (step == UpdateStep::movedAside) CreateDirectoryW(toWide(exe_).c_str(), nullptr);
           if (step == UpdateStep::goingBack) RemoveDirectoryW(toWide(exe_).c_str());
         };
         return UniqueFile();
       },
       "rename " + novo() + " " + exe_ + ": ",
       [this] {
         EXPECT_FALSE(exists(velho()));
         EXPECT_TRUE(readAll(novo()) == servedPattern(1'200'000)) << "the new-build file stays";
       }},
  };
  for (const Obstacle& obstacle : obstacles) {
    SCOPED_TRACE(obstacle.label);
    {
      const UniqueFile held = obstacle.place();
      MaybeError error = run(url("/bytes/1200000/p.exe"));
      ASSERT_TRUE(error);
      EXPECT_EQ(error->text.rfind(obstacle.failedStep, 0), 0u) << error->text;
      EXPECT_GT(error->text.size(), obstacle.failedStep.size()) << "with its cause";
      EXPECT_EQ(error->text.find("; "), std::string::npos) << "one failure: " << error->text;
      EXPECT_EQ(readAll(exe_), previous_) << "the previous build at P";
      EXPECT_EQ(restarts_, 0);
      obstacle.leaves();
    }
    atStep_ = nullptr;
    reset();
  }
}

TEST_F(UpdateTest, AfterAnEarlierBuildInUseTheNextUpdateRewritesTheNewBuild) {
  { std::ofstream(toWide(velho()).c_str(), std::ios::binary) << "earlier build"; }
  UniqueFile held = holdOpen(velho(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  ASSERT_TRUE(held);
  for (const char* path : {"/bytes/1500000/p.exe", "/bytes/1000000/p.exe"}) {
    ASSERT_TRUE(run(url(path))) << path;
  }
  // The second download emptied and rewrote the same new-build file.
  EXPECT_TRUE(readAll(novo()) == servedPattern(1'000'000));
  held.reset();
  MaybeError error = run(url("/bytes/1000000/p.exe"));
  ASSERT_FALSE(error) << error->text;
  expectExchanged(servedPattern(1'000'000), "after release");
}

TEST_F(UpdateTest, FailedWayBackNamesBothFailures) {
  // The folder at P stays: neither the new build nor the old one can go there.
  atStep_ = [this](UpdateStep step) {
    if (step == UpdateStep::movedAside) CreateDirectoryW(toWide(exe_).c_str(), nullptr);
  };
  MaybeError error = run(url("/bytes/1200000/p.exe"));
  ASSERT_TRUE(error);
  const std::string first = "rename " + novo() + " " + exe_ + ": ";
  const std::string second = "; rename " + velho() + " " + exe_ + ": ";
  EXPECT_EQ(error->text.rfind(first, 0), 0u) << error->text;
  const std::size_t back = error->text.find(second);
  ASSERT_NE(back, std::string::npos) << error->text;
  EXPECT_GT(back, first.size()) << "the first failure has its cause: " << error->text;
  EXPECT_GT(error->text.size(), back + second.size()) << "the way back has its cause: " << error->text;
  EXPECT_TRUE(readAll(velho()) == previous_) << "the previous build is kept";
  EXPECT_EQ(restarts_, 0);

  // At the window's close the running player tries the way back again: while
  // the obstacle stays, it cannot; once it has gone, the previous build is
  // back at P.
  MaybeError still = putBackPreviousBuild(exe_);
  EXPECT_FALSE(still) << "something is at P: left alone, " << still->text;
  EXPECT_TRUE(exists(velho()));
  RemoveDirectoryW(toWide(exe_).c_str());
  MaybeError putBack = putBackPreviousBuild(exe_);
  ASSERT_FALSE(putBack) << putBack->text;
  EXPECT_TRUE(readAll(exe_) == previous_) << "the previous build back at P";
  EXPECT_FALSE(exists(velho()));
  // With a program at P, nothing is touched.
  { std::ofstream(toWide(velho()).c_str(), std::ios::binary) << "old"; }
  ASSERT_FALSE(putBackPreviousBuild(exe_));
  EXPECT_TRUE(readAll(exe_) == previous_);
  EXPECT_EQ(readAll(velho()), "old");
}

TEST_F(UpdateTest, AThrowOnceTheRunningBuildIsMovedAsideStillPutsItBack) {
  // Whatever ends the exchange early (here a throw at the seam), the previous
  // build goes back to P: the player is never left without its program.
  struct Interrupted {};
  atStep_ = [](UpdateStep step) {
    if (step == UpdateStep::movedAside) throw Interrupted{};
  };
  bool interrupted = false;
  try {
    std::ignore = run(url("/bytes/1200000/p.exe"));
  } catch (const Interrupted&) {
    interrupted = true;
  }
  ASSERT_TRUE(interrupted);
  EXPECT_EQ(readAll(exe_), previous_) << "previous build back at P";
  EXPECT_FALSE(exists(velho()));
  EXPECT_EQ(restarts_, 0);
}

TEST_F(UpdateTest, RestartFailureAfterTheExchange) {
  restartError_ = Error{"The system cannot find the file specified."};
  MaybeError error = run(url("/bytes/1000000/p.exe"));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->text, "The system cannot find the file specified.");
  EXPECT_EQ(restarts_, 1);
  expectExchanged(servedPattern(1'000'000), "restart failed");
}

TEST_F(UpdateTest, SignatureRule) {
  struct Case {
    const char* running;
    const char* download;
    bool accepted;
  };
  const Case cases[] = {
      {"a-signed-a.exe", "b-signed-a.exe", true},           // same signer
      {"a-signed-a.exe", "b-signed-b.exe", false},          // other signer
      {"a-signed-a.exe", "probe-b.exe", false},             // unsigned
      {"a-signed-a.exe", "b-signed-impostor.exe", false},   // same subject, untrusted issuer
      {"a-signed-a.exe", "b-tampered.exe", false},          // signature no longer matches
      {"a-signed-a.exe", "b-signed-a2.exe", false},         // same subject, other (trusted) issuer
      {"a-signed-a.exe", "b-signed-a-expired.exe", false},  // signer expired, no timestamp
      // The running release's root is not trusted: its signer still binds.
      {"a-signed-impostor.exe", "probe-b.exe", false},
      {"a-signed-impostor.exe", "b-signed-a.exe", false},         // same subject, other issuer
      {"a-signed-impostor.exe", "b-signed-impostor.exe", false},  // its own signer, still untrusted
      // The running release's own signature no longer verifies.
      {"a-tampered.exe", "probe-b.exe", false},
      {"a-tampered.exe", "b-signed-a.exe", true},
      {"probe-a.exe", "b-signed-b.exe", true},  // a development build accepts any build
      {"probe-a.exe", "b-tampered.exe", true},
  };
  for (const Case& c : cases) {
    reset();
    installRunning(c.running);
    std::string label = std::string(c.running) + " <- " + c.download;
    MaybeError error = run(url(std::string("/file/") + c.download));
    if (c.accepted) {
      EXPECT_FALSE(error) << label << ": " << (error ? error->text : "");
      expectExchanged(readAll(served(c.download)), label);
    } else {
      ASSERT_TRUE(error) << label;
      EXPECT_EQ(error->text, kBadSignatureText) << label;
      expectUntouched(label);
    }
  }
}

TEST_F(UpdateTest, ASignedReleaseTakesOnlyANewerBuildOfItsEdition) {
  struct Case {
    const char* running;
    const char* download;
    std::string_view error;  // empty: installed
  };
  const Case cases[] = {
      {"a-signed-a.exe", "b-signed-a.exe", ""},  // 0.0.2 <- 0.0.3
      {"a-signed-a.exe", "older-signed-a.exe", kOlderVersionText},
      {"b-signed-a.exe", "a-signed-a.exe", kOlderVersionText},
      {"a-signed-a.exe", "a-signed-a.exe", kSameVersionText},
      {"a-signed-a.exe", "other-edition-signed-a.exe", kOtherEditionText},  // newer, but development
      // The signer is checked first: an unsigned older build is a bad signature.
      {"a-signed-a.exe", "probe-b.exe", kBadSignatureText},
      // A development build takes any whole program, as before.
      {"probe-a.exe", "older-signed-a.exe", ""},
      {"probe-a.exe", "other-edition-signed-a.exe", ""},
      {"probe-a.exe", "a-signed-a.exe", ""},
  };
  for (const Case& c : cases) {
    reset();
    installRunning(c.running);
    const std::string label = std::string(c.running) + " <- " + c.download;
    MaybeError error = run(url(std::string("/file/") + c.download));
    if (c.error.empty()) {
      EXPECT_FALSE(error) << label << ": " << (error ? error->text : "");
      expectExchanged(readAll(served(c.download)), label);
      EXPECT_EQ(restarts_, 1) << label;
    } else {
      ASSERT_TRUE(error) << label;
      EXPECT_EQ(error->text, c.error) << label;
      expectUntouched(label);
    }
  }
}

TEST_F(UpdateTest, AWriteThatFailsIsSaidAsSuchNotAsAnIncompleteFile) {
  // The new-build file of this folder is /dev/full (run_with_server.py):
  // it opens, and every write fails as on a full disk.
  exe_ = env("UPDATE_TEST_FULL_DISK") + "\\Player.exe";
  installRunning("probe-a.exe");
  MaybeError error = run(url("/bytes/1000000/p.exe"));
  const std::string kept = readAll(exe_);
  DeleteFileW(toWide(exe_).c_str());
  ASSERT_TRUE(error);
  EXPECT_EQ(error->text.rfind(std::string(kWriteErrorPrefix), 0), 0u) << error->text;
  EXPECT_GT(error->text.size(), kWriteErrorPrefix.size()) << "the system's cause follows";
  EXPECT_TRUE(kept == previous_);
  EXPECT_FALSE(exists(velho()));
  EXPECT_EQ(restarts_, 0);
}

TEST_F(UpdateTest, OnlyA64BitWindowsGuiProgramIsInstalled) {
  struct Case {
    const char* path;
    bool accepted;
  };
  const Case cases[] = {
      {"/html/1200000/p.exe", false},      // an error page in place of the program
      {"/file/x86-headers.exe", false},    // 32-bit program
      {"/file/probe-console.exe", false},  // console program
      {"/file/cut-headers.exe", false},    // headers cut short
      {"/file/dll.exe", false},            // a 64-bit DLL
      {"/file/cut-mid.exe", false},        // the program cut short past its headers
      {"/file/cut-last-byte.exe", false},  // ... one byte short
      {"/file/probe-b.exe", true},         // the real thing
  };
  for (const Case& c : cases) {
    reset();
    MaybeError error = run(url(c.path));
    if (c.accepted) {
      EXPECT_FALSE(error) << c.path << ": " << (error ? error->text : "");
      expectExchanged(readAll(served("probe-b.exe")), c.path);
    } else {
      ASSERT_TRUE(error) << c.path;
      EXPECT_EQ(error->text, kInvalidProgramText) << c.path;
      expectUntouched(c.path);
    }
  }
}

TEST_F(UpdateTest, DecompressedSizeIsBounded) {
  // About a megabyte on the wire, a gibibyte once decompressed.
  MaybeError error = run(url("/bomb/p.exe"));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->text, kTooLargeText);
  expectUntouched("gzip bomb");
}

TEST_F(UpdateTest, WholeDownloadIsBoundedInTime) {
  // A server that trickles a byte at a time, never slow enough for WinHTTP's
  // own receive limit; the whole download's limit is lowered for the test.
  // The body had begun, so the page hears of an incomplete file, as it does
  // of a body cut short or a stalled one.
  timeLimit_ = std::chrono::seconds(3);
  MaybeError error = run(url("/slow/2000000/p.exe"));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->text, kIncompleteText);
  expectUntouched("slow server");

  // Before the body the client's own form names the address. Redirects count
  // within the same limit: a limit already spent stops the first request.
  timeLimit_ = std::chrono::milliseconds(0);
  const std::string redirected = url("/redirect/3/p.exe");
  error = run(redirected);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->text, "Get \"" + redirected + "\": " + std::string(kDownloadTimeText));
  expectUntouched("no time left");
}

// Another process's attempts on a file, through the command interpreter:
// appending to it, and deleting it.
void tamperFromAnotherProcess(const std::string& path) {
  for (std::wstring command : {L"cmd.exe /c echo tampered>> \"" + toWide(path) + L"\"",
                               L"cmd.exe /c del /f /q \"" + toWide(path) + L"\""}) {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                               nullptr, &startup, &info));
    UniqueHandle process(info.hProcess), thread(info.hThread);
    ASSERT_EQ(WaitForSingleObject(process.get(), 30'000), WAIT_OBJECT_0);
  }
}

// What this process may still do to the file: open it for writing, open it
// for deletion, rename it. Each must be refused while the update holds it.
void expectLockedAgainstChange(const std::string& path, const std::string& label) {
  for (DWORD access : {static_cast<DWORD>(GENERIC_WRITE), static_cast<DWORD>(DELETE)}) {
    UniqueFile other(CreateFileW(toWide(path).c_str(), access,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_FALSE(other) << label << ": opened with access " << access;
  }
  EXPECT_FALSE(MoveFileExW(toWide(path).c_str(), toWide(path + ".moved").c_str(), 0)) << label;
}

TEST_F(UpdateTest, NewBuildFileCannotBeChangedWhileItIsWrittenOrAfterItIsChecked) {
  // The server stalls halfway through the body until told to go on.
  const std::string release = served("release");
  DeleteFileW(toWide(release).c_str());
  const std::string expected = servedPattern(1'200'000);
  // Between the check and the exchange, too.
  bool checked = false;
  atStep_ = [&](UpdateStep step) {
    if (step != UpdateStep::checked) return;
    checked = true;
    tamperFromAnotherProcess(novo());
    expectLockedAgainstChange(novo(), "checked");
  };
  MaybeError error;
  std::thread updating([&] { error = run(url("/stall/1200000/p.exe")); });
  // The body is written in whole pieces of up to 256 KiB: at the stall the
  // file holds at least 600,000 bytes less one piece.
  constexpr std::size_t kWrittenAtTheStall = 600'000 - 256 * 1024;
  for (int i = 0; i < 300 && readAll(novo()).size() < kWrittenAtTheStall; ++i) Sleep(100);
  const bool stalled = readAll(novo()).size() >= kWrittenAtTheStall;
  EXPECT_TRUE(stalled) << "the download did not reach the stall";
  if (stalled) {
    tamperFromAnotherProcess(novo());
    expectLockedAgainstChange(novo(), "mid-body");
  }
  { std::ofstream(toWide(release).c_str()) << "go on"; }
  updating.join();
  DeleteFileW(toWide(release).c_str());
  ASSERT_FALSE(error) << error->text;
  EXPECT_TRUE(checked);
  expectExchanged(expected, "the bytes checked are the bytes installed");
}

// The worker as the window uses it: the download on a thread of its own,
// its steps told from there, the proved build handed back to be installed
// on the caller's thread.
TEST_F(UpdateTest, TheWorkerDownloadsOnItsOwnThreadAndHandsTheBuildBack) {
  UpdateWorker worker;
  std::vector<DownloadProgress> told;  // written by the worker's thread only, read once it has ended
  DWORD workerThread = 0;
  UniqueHandle finished(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  UpdateContext download = context();
  download.progress = [&told](const DownloadProgress& progress) { told.push_back(progress); };
  ASSERT_FALSE(worker.start(parseUrl(url("/bytes/1200000/p.exe")).value(), download, [&] {
    workerThread = GetCurrentThreadId();
    SetEvent(finished.get());
  }));
  EXPECT_TRUE(worker.running());
  ASSERT_EQ(WaitForSingleObject(finished.get(), 60'000), WAIT_OBJECT_0);
  EXPECT_TRUE(worker.running()) << "until its outcome is taken";
  Result<ProvedBuild> proved = worker.takeOutcome();
  EXPECT_FALSE(worker.running());
  EXPECT_NE(workerThread, GetCurrentThreadId());
  ASSERT_TRUE(proved) << proved.error().text;

  ASSERT_GE(told.size(), 2u);
  EXPECT_EQ(told.front().received, 0u);
  EXPECT_EQ(told.back().received, 1'200'000u);
  for (std::size_t i = 0; i < told.size(); ++i) {
    EXPECT_EQ(told[i].length, std::optional<std::uint64_t>(1'200'000)) << i;
    if (i > 0) {
      EXPECT_GT(told[i].received, told[i - 1].received) << i;
    }
  }
  EXPECT_LE(told.size(), ProgressSteps::kSteps + 1);

  EXPECT_EQ(readAll(exe_), previous_) << "nothing is installed before install()";
  EXPECT_FALSE(proved.value().install(context()));
  expectExchanged(servedPattern(1'200'000), "installed on this thread");
  EXPECT_EQ(restarts_, 1);
}

bool underWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// The window closes during a download. stop() returns within its bound
// whatever the network does, and nothing of the download is left: on
// Windows closing the request ends a wait on a server that sends nothing at
// once; Wine's WinHTTP goes on waiting, so there the thread is left to end
// by itself, its hooks silenced, and drops its build when it does. A proved
// build that was waiting for its turn is deleted too.
TEST_F(UpdateTest, StoppingTheWorkerIsBoundedAndLeavesNothingBehind) {
  const std::string release = served("release");
  DeleteFileW(toWide(release).c_str());
  int finishedCalls = 0;  // outlives the worker: a hook called late would show here
  {
    UpdateWorker worker;
    ASSERT_FALSE(worker.start(parseUrl(url("/stall/1200000/p.exe")).value(), context(),
                              [&finishedCalls] { ++finishedCalls; }));
    constexpr std::size_t kWrittenAtTheStall = 600'000 - 256 * 1024;
    for (int i = 0; i < 300 && readAll(novo()).size() < kWrittenAtTheStall; ++i) Sleep(100);
    ASSERT_GE(readAll(novo()).size(), kWrittenAtTheStall) << "the download did not reach the stall";
    worker.stop();
    EXPECT_FALSE(worker.running());
    if (!underWine()) {
      EXPECT_FALSE(exists(novo())) << "the stalled download was not ended";
    }
  }
  const int finishedByStop = finishedCalls;
  { std::ofstream(toWide(release).c_str()) << "go on"; }
  for (int i = 0; i < 600 && exists(novo()); ++i) Sleep(100);
  expectUntouched("stopped mid-download");
  EXPECT_EQ(finishedCalls, finishedByStop) << "no hook after stop()";

  UpdateWorker worker;
  UniqueHandle finished(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ASSERT_FALSE(worker.start(parseUrl(url("/bytes/1200000/p.exe")).value(), context(),
                            [&finished] { SetEvent(finished.get()); }));
  ASSERT_EQ(WaitForSingleObject(finished.get(), 60'000), WAIT_OBJECT_0);
  ASSERT_TRUE(exists(novo()));
  worker.stop();
  expectUntouched("stopped with a proved build waiting");
  DeleteFileW(toWide(release).c_str());
}

TEST_F(UpdateTest, ProxyOnlyFromTheEnvironment) {
  // "update.test" resolves nowhere here: only the proxy can reach it (it
  // tunnels to the trusted server, whose certificate names update.test).
  const std::string address = "https://update.test:" + env("UPDATE_TEST_PORT") + "/bytes/1000000/p.exe";
  const std::string proxy = "http://127.0.0.1:" + env("UPDATE_TEST_PROXY_PORT");
  const std::string connectLine = "CONNECT update.test:" + env("UPDATE_TEST_PORT") + " HTTP/1.1";
  // Success alone shows the proxy was used; WinHTTP may reuse the first
  // tunnel for the second request, so the CONNECT is looked for once.
  bool tunnelSeen = false;
  for (const char* variable : {"HTTPS_PROXY", "https_proxy"}) {
    std::size_t first = requestsLogged();
    {
      testing::ScopedEnvironment useProxy(variable, proxy);
      MaybeError error = run(address);
      ASSERT_FALSE(error) << error->text;
    }
    expectExchanged(servedPattern(1'000'000), "through the proxy");
    for (const std::string& line : logLinesFrom(first))
      tunnelSeen |= line.find(connectLine) != std::string::npos;
    reset();
  }
  EXPECT_TRUE(tunnelSeen);
  for (const char* variable : {"NO_PROXY", "no_proxy"}) {
    std::size_t first = requestsLogged();
    testing::ScopedEnvironment useProxy("HTTPS_PROXY", proxy);
    testing::ScopedEnvironment except(variable, "example.org, .test");
    MaybeError error = run(address);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->text.rfind("Get \"" + address + "\": ", 0), 0u) << error->text;
    EXPECT_EQ(logLinesFrom(first).size(), 0u) << "direct: the proxy saw nothing";
    expectUntouched("excepted from the proxy");
  }
}

// The whole road with a real restart: a probe build runs the real `update`,
// exchanges itself and restarts; the new build takes the guard once the old
// process has ended, deletes the old-build file and notes how it started.
TEST_F(UpdateTest, WholeRoadWithRealRestart) {
  const std::string probe = dir_ + "\\Probe.exe";
  ASSERT_TRUE(CopyFileW(toWide(served("probe-a.exe")).c_str(), toWide(probe).c_str(), FALSE));
  const std::string address = url("/file/probe-b.exe");
  SetEnvironmentVariableW(L"UPDATE_PROBE_URL", toWide(address).c_str());
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  std::wstring commandLine = L"\"" + toWide(probe) + L"\"";
  BOOL started = CreateProcessW(toWide(probe).c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                                nullptr, nullptr, &startup, &info);
  SetEnvironmentVariableW(L"UPDATE_PROBE_URL", nullptr);
  ASSERT_TRUE(started);
  UniqueHandle process(info.hProcess), thread(info.hThread);
  ASSERT_EQ(WaitForSingleObject(process.get(), 60'000), WAIT_OBJECT_0);
  DWORD code = 1;
  GetExitCodeProcess(process.get(), &code);
  EXPECT_EQ(code, 0u) << readAll(probe + ".error");

  const std::string note = probe + ".started";
  for (int i = 0; i < 300 && !exists(note); ++i) Sleep(100);
  // Once written, the note is complete a moment later.
  Sleep(200);
  EXPECT_EQ(readAll(note), "variant=b guard=1 old-build-left=0 ballast=98\n");
  EXPECT_TRUE(readAll(probe) == readAll(served("probe-b.exe")));
  EXPECT_FALSE(exists(probe + ".velho"));
  EXPECT_FALSE(exists(probe + ".novo"));
}

}  // namespace
}  // namespace player
