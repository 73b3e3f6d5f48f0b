// The program's Windows-1251 codec against Qt's, which the system's ICU backs.

#include <gtest/gtest.h>

#include <QStringDecoder>
#include <set>

#include "Cp1251.h"

TEST(Cp1251, EveryByteDecodesAsTheSystemCodecAndEncodesBack) {
  for (int b = 0; b < 256; ++b) {
    // The count-and-char constructor keeps byte 0 as a one-character string, where a C string
    // would end up empty.
    const std::string byte(1, static_cast<char>(b));
    const std::string utf8 = Cp1251ToUtf8(byte);
    std::string back;
    // This byte decodes to U+FFFD, which has no byte to go back to, so the round trip below cannot
    // hold for it.
    if (b == 0x98) {  // unused in Windows-1251
      EXPECT_EQ(utf8, "\uFFFD");
      EXPECT_FALSE(Utf8ToCp1251(utf8, back));
      continue;
    }
    QStringDecoder system("windows-1251");
    EXPECT_EQ(QString::fromStdString(utf8), system.decode(QByteArray::fromStdString(byte)))
        << "byte " << b;
    EXPECT_TRUE(Utf8ToCp1251(utf8, back)) << "byte " << b;
    EXPECT_EQ(back, byte) << "byte " << b;
  }
}

TEST(Cp1251, TextWithoutAByteIsMarkedAndKeptInPlace) {
  struct Case {
    const char* utf8;
    const char* bytes;
    bool exact;
  } cases[] = {
      {"ПИН 1234", "\xCF\xC8\xCD 1234", true},
      {"a€b",
       "a\x88"
       "b",
       true},
      {"a中b", "a?b", false},                // no such letter
      {"a\xF0\x9F\x98\x80z", "a?z", false},  // four bytes
      {"a\xD0", "a?", false},                // cut short
      {"\xE8\xED", "??", false},             // Windows-1251 bytes, not UTF-8
      {"\xED\xA0\x80", "???", false},        // a surrogate
      {"\xE0\x80\xAF", "???", false},        // "/" overlong
      {"\xF0\x82\x82\xAC", "????", false},   // "€" overlong
      {"\xF4\x90\x80\x80", "????", false},   // past U+10FFFF
  };
  // Kept apart from `exact`, since "a中b" is valid UTF-8 yet cannot be encoded exactly. As
  // string_views, the entries match by content, not by pointer.
  const std::set<std::string_view> invalid = {
      "a\xD0", "\xE8\xED", "\xED\xA0\x80", "\xE0\x80\xAF", "\xF0\x82\x82\xAC", "\xF4\x90\x80\x80"};
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(Utf8ToCp1251(c.utf8, out), c.exact) << c.utf8;
    // Checked for inexact rows too: a false result still leaves the whole marked text in `out`.
    EXPECT_EQ(out, c.bytes) << c.utf8;
    EXPECT_EQ(IsValidUtf8(c.utf8), invalid.count(c.utf8) == 0) << c.utf8;
  }
}
