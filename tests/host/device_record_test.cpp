/*
 * Checks how raw device facts become one line of JSON, and how a computer name is read through a
 * buffer that grows. The record tests start from sampleFacts, change a copy, and send it through
 * deviceRecordFrom and serialiseDeviceRecord to compare the exact text. The name tests hand a
 * FakeNameQuery to readGrowingName by std::ref, so that the call count stays readable in the
 * test's own object.
 */
#include "bridge/portable/device_record.h"

#include <gtest/gtest.h>

#include <cstring>

namespace player {
namespace {

DeviceFacts sampleFacts() {
  DeviceFacts facts;
  facts.appVersion = "1.0.2";
  facts.hostName = "ESTUDIO-1";
  facts.majorVersion = 10, facts.minorVersion = 0, facts.buildNumber = 22631;
  // 239999 ms, one short of four minutes: the expected ligadoMin of 3 shows that the remainder is
  // dropped.
  facts.tickCountMs = 3 * 60000 + 59999;
  // Free space first, then the total: 5 GiB gives livreMb 5120 and 100 GiB gives totalMb 102400.
  facts.disk = DiskSpace{5ull << 30, 100ull << 30};
  return facts;
}

// With major 10 the build alone decides, 22000 being the first called Windows 11; other majors are
// written as major.minor.
TEST(WindowsVersionText, ThreeForms) {
  struct Case {
    std::uint32_t major, minor, build;
    const char* text;
  };
  const Case cases[] = {
      {10, 0, 22000, "Windows 11 (build 22000)"},
      {10, 0, 21999, "Windows 10 (build 21999)"},
      {10, 7, 26100, "Windows 11 (build 26100)"},  // minor not used
      {6, 3, 9600, "Windows 6.3 (build 9600)"},
      {0, 0, 0, "Windows 0.0 (build 0)"},                     // the query wrote nothing
      {10, 0, 4294967295u, "Windows 11 (build 4294967295)"},  // unsigned comparison
  };
  for (const Case& c : cases) EXPECT_EQ(windowsVersionText(c.major, c.minor, c.build), c.text);
}

TEST(DeviceRecord, SerialisedInByteOrderWithoutWhiteSpace) {
  EXPECT_EQ(serialiseDeviceRecord(deviceRecordFrom(sampleFacts())),
            "{\"app\":\"1.0.2\",\"ligadoMin\":3,\"livreMb\":5120,\"loja\":\"direto\","
            "\"modelo\":\"ESTUDIO-1 \xC2\xB7 Windows 11 (build 22631)\",\"totalMb\":102400,"
            "\"windows\":\"Windows 11 (build 22631)\"}");
}

TEST(DeviceRecord, EdgeCases) {
  struct Case {
    const char* label;
    // A plain function pointer is enough, as the lambdas capture nothing.
    void (*change)(DeviceFacts&);
    const char* json;
  };
  const Case cases[] = {
      {"old Windows, empty host name, no disk: five members",
       [](DeviceFacts& f) {
         // The separator stays even with no name before it, so modelo begins with a space and the
         // middle dot.
         f.hostName.clear();
         f.majorVersion = 6, f.minorVersion = 3, f.buildNumber = 9600;
         // Without a disk both livreMb and totalMb are left out, rather than written as 0.
         f.disk.reset();
       },
       "{\"app\":\"1.0.2\",\"ligadoMin\":3,\"loja\":\"direto\","
       "\"modelo\":\" \xC2\xB7 Windows 6.3 (build 9600)\",\"windows\":\"Windows 6.3 (build 9600)\"}"},
      {"one byte under 1 MiB free and one ms under a minute",
       [](DeviceFacts& f) {
         f.disk = DiskSpace{1048575, 1048576};
         f.tickCountMs = 59999;
         f.buildNumber = 21999;
       },
       "{\"app\":\"1.0.2\",\"ligadoMin\":0,\"livreMb\":0,\"loja\":\"direto\","
       "\"modelo\":\"ESTUDIO-1 \xC2\xB7 Windows 10 (build 21999)\",\"totalMb\":1,"
       "\"windows\":\"Windows 10 (build 21999)\"}"},
      {"exactly 1 MiB free and a minute",
       [](DeviceFacts& f) {
         // The 1048575 bytes above 1 TiB are less than a whole MiB, so totalMb is still 1048576.
         f.disk = DiskSpace{1048576, (1ull << 40) + 1048575};
         f.tickCountMs = 60000;
         f.buildNumber = 22000;
       },
       "{\"app\":\"1.0.2\",\"ligadoMin\":1,\"livreMb\":1,\"loja\":\"direto\","
       "\"modelo\":\"ESTUDIO-1 \xC2\xB7 Windows 11 (build 22000)\",\"totalMb\":1048576,"
       "\"windows\":\"Windows 11 (build 22000)\"}"},
      {"host name and version needing escapes",
       [](DeviceFacts& f) {
         f.hostName = "a<b>&\n\"c\x7f\xFF";
         f.appVersion = "2.0\u2028beta";
         f.disk.reset();
       },
       "{\"app\":\"2.0\\u2028beta\",\"ligadoMin\":3,\"loja\":\"direto\","
       "\"modelo\":\"a\\u003cb\\u003e\\u0026\\n\\\"c\x7f\\ufffd \xC2\xB7 Windows 11 (build 22631)\","
       "\"windows\":\"Windows 11 (build 22631)\"}"},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so that one row's change does not reach the next.
    DeviceFacts facts = sampleFacts();
    c.change(facts);
    EXPECT_EQ(serialiseDeviceRecord(deviceRecordFrom(facts)), c.json) << c.label;
  }
}

// UINT64_MAX reads as -1, and -1 / 60000 rounds toward zero to 0; -120000 gives exactly -2.
TEST(DeviceRecord, TickCountIsReadAsSigned) {
  EXPECT_EQ(uptimeMinutes(0), 0);
  EXPECT_EQ(uptimeMinutes(UINT64_MAX), 0);  // -1 ms
  EXPECT_EQ(uptimeMinutes(static_cast<std::uint64_t>(-120000)), -2);
}

// A fake computer-name query that reports `needed` units and fails with
// "more data" until the buffer is large enough.
struct FakeNameQuery {
  std::u16string name;
  // Indexed by the call's number; calls past its end report the true need.
  std::vector<std::uint32_t> reported = {};  // size reported at each too-small call, if set
  int calls = 0;
  bool failOther = false;

  // On entry size is the buffer's capacity in units. A too-small call sets it to the size wanted,
  // terminator included; a successful one sets it to the length without the terminator.
  NameQueryAnswer operator()(char16_t* buffer, std::uint32_t& size) {
    const std::uint32_t needed = static_cast<std::uint32_t>(name.size() + 1);
    const std::size_t call = static_cast<std::size_t>(calls++);
    if (failOther) return {false, false};
    if (size < needed) {
      size = call < reported.size() ? reported[call] : needed;
      return {false, true};
    }
    // Copies the terminator too; the check above has made sure that it fits.
    std::memcpy(buffer, name.c_str(), needed * sizeof(char16_t));
    size = static_cast<std::uint32_t>(name.size());
    return {true, false};
  }
};

TEST(ReadGrowingName, GrowsWhileTheReportedSizeGrows) {
  FakeNameQuery shortName{u"estudio"};
  EXPECT_EQ(readGrowingName(std::ref(shortName)), "estudio");
  EXPECT_EQ(shortName.calls, 1);

  FakeNameQuery longName{std::u16string(200, u'x')};
  EXPECT_EQ(readGrowingName(std::ref(longName)), std::string(200, 'x'));
  EXPECT_EQ(longName.calls, 2);

  FakeNameQuery stepwise{std::u16string(300, u'y'), {100, 200}};
  EXPECT_EQ(readGrowingName(std::ref(stepwise)), std::string(300, 'y'));
  EXPECT_EQ(stepwise.calls, 4);  // 64, 100, 200, 301

  // The answer asks for 64 units, no more than the first buffer had. Trying again could go on for
  // ever, so the reading gives up with an empty name after one call.
  FakeNameQuery notGrowing{std::u16string(300, u'z'), {64}};
  EXPECT_EQ(readGrowingName(std::ref(notGrowing)), "");
  EXPECT_EQ(notGrowing.calls, 1);

  FakeNameQuery failing{u"estudio"};
  failing.failOther = true;
  EXPECT_EQ(readGrowingName(std::ref(failing)), "");
}

TEST(ReadGrowingName, CutsAtZeroAndReplacesLoneSurrogates) {
  // The explicit length 5 keeps the inner zero and what follows it in the fake's name; the result
  // must still stop at "ab".
  FakeNameQuery withZero{std::u16string(u"ab\0cd", 5)};
  EXPECT_EQ(readGrowingName(std::ref(withZero)), "ab");
  FakeNameQuery surrogate{std::u16string(u"p\xD800q\U0001F3B5")};
  EXPECT_EQ(readGrowingName(std::ref(surrogate)), "p\xEF\xBF\xBDq\xF0\x9F\x8E\xB5");
  FakeNameQuery accented{u"est\u00fadio"};
  EXPECT_EQ(readGrowingName(std::ref(accented)),
            "est\xC3\xBA"
            "dio");
}

}  // namespace
}  // namespace player
