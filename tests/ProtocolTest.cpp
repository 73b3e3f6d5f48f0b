// Every command's bytes and every reply's decoding.

#include <gtest/gtest.h>

#include "Protocol.h"
#include "Settings.h"

namespace {

using namespace device::protocol;
using namespace std::string_literals;
using namespace tracker;

// A write step's command filled with texts (and the inputs' flags byte).
Encoded Command(WriteStepId step, std::vector<std::string_view> texts, std::uint8_t flags = 0) {
  // The step's id is its index in kWriteSteps, so the ids and the table must keep the same order.
  // The flags show up only in the commands of the two inputs; the other templates ignore them.
  return Fill(kWriteSteps[step].command, texts, flags);
}

TEST(Commands, ReadCommandsAreTheirNames) {
  // Both arrays run parallel to kReadSteps, so a step added or moved there needs the same change
  // in each of them.
  const char* expected[] = {"FL_READ_VERSION$",  "GSM_GET_IP_PORT$",    "GSM_GET_APN$",
                            "FL_GET_RATE$",      "GSM_GET_PERIODSEND$", "GSM_GET_PIN$",
                            "GSM_GET_PASSWORD$", "GSM_GET_TELNUM$",     "FL_GET_NDIST$"};
  const std::size_t lengths[] = {10, 30, 80, 4, 4, 4, 8, 20, 7};
  // This must stop the test: with a longer kReadSteps the loop would index past the end of both
  // arrays.
  ASSERT_EQ(std::size(kReadSteps), std::size(expected));
  for (std::size_t i = 0; i < std::size(kReadSteps); ++i) {
    EXPECT_EQ(kReadSteps[i].command, expected[i]);
    EXPECT_EQ(kReadSteps[i].reply, lengths[i]) << expected[i];
  }
  EXPECT_EQ(kReadSteps[kReadAccess].shorterReply, 40u);
  EXPECT_EQ(kReadSteps[kReadVersion].reply, kVersionReply);
}

TEST(Commands, WriteTemplatesInsertTextsUnchanged) {
  // Each text goes in byte for byte, and an empty one keeps its separators, as in FL_SET_RATE,,0$.
  // The flags byte is put raw before the phone number; where it is zero the expected literal needs
  // its s suffix, or the string would end before that byte and lose the closing $.
  const std::pair<Encoded, std::string> cases[] = {
      {Command(kWriteServer, {"203.0.113.5", "2225"}), "GSM_SET_IP_PORT,\"203.0.113.5\",\"2225\"$"},
      {Command(kWriteAccess, {"internet", "", "pw"}), "GSM_SET_APN,\"internet\",\"\",\"pw\"$"},
      {Command(kWriteInput1, {"+79001234567"}, 0xFB), "GSM_SET_SMS,1,\xFB+79001234567$"},
      {Command(kWriteInput2, {""}, 0x00), "GSM_SET_SMS,2,\0$"s},
      {Command(kWriteSerialNumber, {"00345"}), "GSM_SET_SERNUM,00345$"},
      {Command(kWriteSerialNumber, {"-----"}), "GSM_SET_SERNUM,-----$"},
      {Command(kWritePin, {"1234"}), "GSM_SET_PIN,1234$"},
      {Command(kWritePhone, {"8 900 12"}), "GSM_SET_TELNUM,8 900 12$"},
      {Command(kWriteRecordPeriod, {""}), "FL_SET_RATE,,0$"},
      {Command(kWriteRecordPeriod, {"30"}), "FL_SET_RATE,30,0$"},
      {Command(kWriteSendPeriod, {"120"}), "GSM_SET_PERIODSEND,120$"},
      {Command(kWriteServerPassword, {"\xCF\xE0\xF0\xEE\xEB\xFC  "}),
       "GSM_SET_PASSWORD,\xCF\xE0\xF0\xEE\xEB\xFC  $"},
  };
  for (const auto& [encoded, bytes] : cases) {
    EXPECT_TRUE(encoded.ok()) << bytes;
    EXPECT_EQ(encoded.command, bytes);
  }
  EXPECT_EQ(Command(kWriteMaxPacket, {"0"}).command, "GSM_SET_MAXPACKET,0$");
  EXPECT_EQ(Command(kWriteRecordMethod, {"1"}).command, "FL_CHANGE_NDIST,1$");
}

TEST(Commands, ParametersThatWouldBreakTheCommandAreRefused) {
  struct Case {
    Encoded encoded;
    int parameter;
    char character;
  };
  // The parameter is the index of the refused text, counted from 0, and the character is the
  // offending one, with '\0' reported for any control character in the table, 0x7F included. The
  // first case holds a '$' and a later comma, and the '$' is what is reported.
  const Case cases[] = {
      {Command(kWriteServer, {"1.2.3.4$GSM_SET_PIN,0000", "2225"}), 0, '$'},
      {Command(kWriteServer, {"1.2.3.4", "22\"25"}), 1, '"'},
      {Command(kWriteAccess, {"a", "b", "c\"d"}), 2, '"'},
      {Command(kWriteAccess, {"a", "b$", "c"}), 1, '$'},
      {Command(kWriteInput2, {"123$"}, 0xFF), 0, '$'},
      {Command(kWriteInput1, {"8 900,12"}, 0xFF), 0, ','},
      {Command(kWritePin, {"12$4"}), 0, '$'},
      {Command(kWritePhone, {"$"}), 0, '$'},
      {Command(kWritePhone, {"8 900, 12"}), 0, ','},
      {Command(kWriteRecordPeriod, {"3$"}), 0, '$'},
      {Command(kWriteSendPeriod, {"$1"}), 0, '$'},
      {Command(kWriteServerPassword, {"ab$     "}), 0, '$'},
      {Command(kWriteServerPassword, {"a,b     "}), 0, ','},
      {Command(kWriteSerialNumber, {"0,345"}), 0, ','},
      {Command(kWriteAccess, {"internet\n[FILE]", "b", "c"}), 0, '\0'},
      {Command(kWriteServerPassword, {std::string("ab\0cd   ", 8)}), 0, '\0'},
      {Command(kWriteInput1, {"8900\t12"}, 0xFF), 0, '\0'},
      {Command(kWriteServer, {"1.2.3.4", "22\x7F"}), 1, '\0'},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(c.encoded.ok());
    EXPECT_EQ(c.encoded.refusedParameter, c.parameter);
    EXPECT_EQ(c.encoded.refusedCharacter, c.character);
    // A refusal leaves no partly filled command behind that a caller could send by mistake.
    EXPECT_EQ(c.encoded.command, "");
  }
  // A quote is harmless where the command does not quote; a comma is not,
  // even quoted: the firmware splits at every comma.
  EXPECT_TRUE(Command(kWritePhone, {"\"1\""}).ok());
  EXPECT_EQ(Command(kWriteAccess, {"a,b", "", ""}).refusedCharacter, ',');
  EXPECT_EQ(Command(kWriteServer, {"a.b", "22,25"}).refusedParameter, 1);
}

TEST(Commands, FlagsByteOfAnInput) {
  struct Case {
    bool gprs, sms;
    int trigger;
    std::uint8_t flags;
  };
  // The flags work by clearing bits of 0xFF: gprs clears 0x04, sms 0x02 and trigger 1 clears 0x01,
  // so all three give 0xFF - 4 - 2 - 1 = 0xF8. Trigger -1 gives 0x00 whatever the other two are.
  const Case cases[] = {
      {false, false, 0, 0xFF},  {true, false, 0, 0xFB},  {false, true, 0, 0xFD},
      {true, true, 0, 0xF9},    {false, false, 1, 0xFE}, {true, false, 1, 0xFA},
      {false, true, 1, 0xFC},   {true, true, 1, 0xF8},   {true, true, -1, 0x00},
      {false, false, -1, 0x00},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SmsFlags(c.gprs, c.sms, c.trigger), c.flags)
        << c.gprs << c.sms << " trigger " << c.trigger;
  }
}

TEST(Commands, PasswordIsPaddedToEight) {
  EXPECT_EQ(Padded("abc", kPaddedLength), "abc     ");
  EXPECT_EQ(Padded("abcdefgh", kPaddedLength), "abcdefgh");
  // Padding twice changes nothing, so a password that already has its blanks may be padded again.
  EXPECT_EQ(Padded(Padded("abc", kPaddedLength), kPaddedLength), "abc     ");
  // A text over the length is returned whole, not cut; Padded alone does not guarantee eight
  // characters.
  EXPECT_EQ(Padded("abcdefghij", kPaddedLength), "abcdefghij");
}

TEST(Replies, Version) {
  struct Case {
    std::string reply;
    bool known;
    Variant variant;
    int number;
  };
  // The number is ten times the first part plus the second: 2.1 gives 21, and 1.12 gives 10 + 12 =
  // 22, the same as 2.2 would. With signs, 3.-1 gives 30 - 1 = 29. Of RUVO-999.99 only RUVO-999.9
  // is read, giving 9990 + 9 = 9999, while RUVO-99999999999.9 loses its dot to the same limit and
  // is unknown.
  const Case cases[] = {
      {"RUVO-2.1g\0"s, true, Variant::Ruvo, 21},
      {"RUVO-2.0g\0"s, true, Variant::Ruvo, 20},
      {"RUVO-1.12g", true, Variant::Ruvo, 22},
      {"RURO-1.0g\0"s, true, Variant::Ruro, 10},
      {"RURO-0.9gxx", true, Variant::Ruro, 9},
      {"RUVO- 3.-1", true, Variant::Ruvo, 29},  // formatted input skips blanks, takes signs
      {"RUVO-2.xxx", false, {}, 0},             // one number is not enough
      {"ruvo-2.1g\0"s, false, {}, 0},
      {"XXXXXXXXXX", false, {}, 0},
      {"RUVO-2\0.1g"s, false, {}, 0},
      {"", false, {}, 0},
      {"RUVO-999.99", true, Variant::Ruvo, 9999},  // the tenth byte is the last read
      {"RURO-+1.+2", true, Variant::Ruro, 12},
      {"RUVO-99999999999.9", false, {}, 0},  // only ten bytes count
      {"RUVO-.5", false, {}, 0},
  };
  for (const Case& c : cases) {
    const auto version = DecodeVersion(c.reply);
    // An unknown reply yields no version, so the test must stop on a mismatch, and skip the
    // expected unknowns, before it dereferences one.
    ASSERT_EQ(version.has_value(), c.known) << c.reply;
    if (!c.known) continue;
    EXPECT_EQ(version->variant, c.variant) << c.reply;
    EXPECT_EQ(version->number, c.number) << c.reply;
  }
}

TEST(Replies, QuotedFields) {
  struct Case {
    std::string reply;
    std::string address, port;
  };
  // The address lies between the first and second quote, the port between the third and fourth;
  // bytes outside the quotes are ignored. A zero byte ends a field's text but not the search for
  // the next field. Fields are cut to 19 and 9 characters, and one without a closing quote runs to
  // the end of the reply.
  const Case cases[] = {
      {"\"203.0.113.5\",\"2225\"\0\0\0\0\0\0\0\0\0"s, "203.0.113.5", "2225"},
      {"xx\"a\"yy\"b\"zz", "a", "b"},
      {"\"\"\"\"", "", ""},
      {"\"ab\0cd\",\"1\""s, "ab", "1"},
      {"\"12345678901234567890123\",\"1234567890\"", "1234567890123456789", "123456789"},
      {"\"only-one", "only-one", ""},
      {"no quotes at all", "", ""},
  };
  for (const Case& c : cases) {
    const auto decoded = DecodeIpPort(c.reply);
    // Missing quotes are no failure: the result is present with empty fields.
    ASSERT_TRUE(decoded) << c.reply;
    EXPECT_EQ(decoded->address, c.address) << c.reply;
    EXPECT_EQ(decoded->port, c.port) << c.reply;
  }
}

TEST(Replies, ASettingHoldingAControlCharacterIsNotTaken) {
  // One control character in either field discards the whole reply: in the next case the address
  // is good, yet the port's 0x7F loses both.
  EXPECT_FALSE(DecodeIpPort("\"1\n[FILE]\nNumLast=7\",\"1\nX=1\""));
  EXPECT_FALSE(DecodeIpPort("\"1.2.3.4\",\"22\x7F\""));
  EXPECT_FALSE(DecodeApn("\"internet\",\"u\tser\",\"p\""));
  EXPECT_FALSE(DecodeText("12\r4", 4));
  EXPECT_EQ(DecodeText("12\0\x01"s, 4), "12") << "the text ends at its zero byte";
}

TEST(Replies, AccessPointAndNullUser) {
  Access a = *DecodeApn("\"internet\",\"(null)\",\"(null)\"");
  EXPECT_EQ(a.apn, "internet");
  EXPECT_EQ(a.user, "");
  EXPECT_EQ(a.password, "");
  // Only the exact, lower-case (null) means empty, and only for user and password. An access point
  // of that name is kept, as is a password with a blank after it.
  a = *DecodeApn("\"(null)\",\"(NULL)\",\"(null) \"");
  EXPECT_EQ(a.apn, "(null)");
  EXPECT_EQ(a.user, "(NULL)");
  EXPECT_EQ(a.password, "(null) ");
  // Each pair of quotes encloses nothing, so a reply of quotes alone decodes to empty text instead
  // of failing.
  a = *DecodeApn(std::string(80, '"'));
  EXPECT_EQ(a.apn, "");
  // The name is cut to 29 of its 40 characters, but the search for the next quote still passes
  // over all 40, so the user is not shifted.
  a = *DecodeApn("\"" + std::string(40, 'x') + "\",\"u\",\"p\"");
  EXPECT_EQ(a.apn, std::string(29, 'x'));
  EXPECT_EQ(a.user, "u");
}

TEST(Replies, MarkersAndNumbers) {
  EXPECT_TRUE(StartsWithMarker("EMPTY\0\0\0"s, "EMPTY"));
  EXPECT_TRUE(
      StartsWithMarker("EMPTYpwd", "EMPTY"));  // a password starting with it reads as not set
  // A reply shorter than the marker never matches, even when it agrees as far as it goes.
  EXPECT_FALSE(StartsWithMarker("EMPT", "EMPTY"));
  EXPECT_TRUE(StartsWithMarker("EMPT", "EMPT"));
  EXPECT_FALSE(StartsWithMarker("1234", "EMPT"));

  // Two bytes are read, the low one first, and the rest ignored: 2C 01 gives 0x012C = 300 whatever
  // follows.
  EXPECT_EQ(DecodeUint16("\xFF\xFF\x00\x00"s), 0xFFFF);
  EXPECT_EQ(DecodeUint16("\xFF\xFF\x12\x34"s), 0xFFFF);
  EXPECT_EQ(DecodeUint16("\x2C\x01\xFF\xFF"s), 300);
  EXPECT_EQ(DecodeInt32("\xFF\xFF\xFF\xFF"s), -1);
  // All four bytes count here, low byte first and signed: 0xFFFFFFFB is -5.
  EXPECT_EQ(DecodeInt32("\xFB\xFF\xFF\xFF"s), -5);
  EXPECT_EQ(DecodeInt32("\x78\x00\x00\x00"s), 120);
  EXPECT_EQ(DecodeFirstByte("\x2C\x01\x02\x03"s), 44);
  EXPECT_EQ(DecodeFirstByte("\xFF"), 255);

  EXPECT_EQ(TextOf("SET_OK", 6), "SET_OK");
  EXPECT_EQ(TextOf("ER\0ROR"s, 6), "ER");
  EXPECT_EQ(TextOf("12\0\0"s, 4), "12");
  // Trailing blanks are kept, so a padded password comes back as it was written; only a zero byte
  // or the length limit ends the text.
  EXPECT_EQ(TextOf("abc     ", 8), "abc     ");
  EXPECT_EQ(TextOf(std::string(20, '7'), 19), std::string(19, '7'));

  EXPECT_TRUE(DecodeNdistByTime("NDIST=1"));
  EXPECT_FALSE(DecodeNdistByTime("NDIST=0"));
  // A reply of seven zero bytes reads as false, the same as NDIST=0.
  EXPECT_FALSE(DecodeNdistByTime(std::string(7, '\0')));
}

}  // namespace
