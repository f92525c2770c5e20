/*
 * Exercises property lists in both directions: XML and binary input is parsed into PlistValue
 * trees, trees are written as XML or to files and read back, and damaged or hostile input has to
 * come back as an error. Where the reason for a refusal matters, the tests also look for a word of
 * the error text, so rewording those messages breaks them. The last group covers the helpers that
 * read a single value as an exact string, a truth value or a number.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/Plist.h"
#include "tests/support/TempDir.h"

using platform::PlistValue;

namespace {

// The body goes in as it is, so callers escape markup characters themselves.
std::string wrap(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">" +
         body + "</plist>";
}

// A parse failure is recorded but does not end the calling test, which goes on with a
// default-built value.
PlistValue parse(const std::string& body) {
  auto value = platform::parsePlist(wrap(body));
  EXPECT_TRUE(value.ok()) << value.error();
  return value ? *value : PlistValue();
}

TEST(Plist, ReadsEveryKindFromXml) {
  PlistValue v = parse(
      "<dict><key>s</key><string>caf\xc3\xa9 &amp; co</string><key>i</key><integer>-42</integer>"
      "<key>r</key><real>1.5</real><key>t</key><true/><key>f</key><false/>"
      "<key>d</key><data>AAEC</data><key>when</key><date>2001-01-01T00:01:00Z</date>"
      "<key>a</key><array><string>x</string><integer>7</integer></array></dict>");
  ASSERT_TRUE(v.isDict());
  EXPECT_EQ(*v.get("s")->string(), "caf\xc3\xa9 & co");
  EXPECT_EQ(v.get("i")->integer(), -42);
  EXPECT_EQ(v.get("r")->real(), 1.5);
  EXPECT_EQ(v.get("t")->boolean(), true);
  EXPECT_EQ(v.get("f")->boolean(), false);
  // Four base64 characters carry 24 bits, hence three bytes.
  EXPECT_EQ(*v.get("d")->data(), (platform::Bytes{0, 1, 2}));
  // Dates count seconds from the start of 2001 UTC, so one minute past midnight is 60.
  EXPECT_EQ(v.get("when")->date()->seconds, 60.0);
  ASSERT_EQ(v.get("a")->count(), 2u);
  EXPECT_EQ(*v.get("a")->at(0)->string(), "x");
  // Index 2 is one past the end; like an absent key, it gives a null pointer rather than an error.
  EXPECT_EQ(v.get("a")->at(2), nullptr);
  EXPECT_EQ(v.get("missing"), nullptr);
  // The key exists but holds an integer: stringFor does not convert it and returns the fallback.
  EXPECT_EQ(v.stringFor("i", "fallback"), "fallback");
}

TEST(Plist, XmlRoundTripKeepsValuesAndSortsKeys) {
  PlistValue v;
  v.set("zeta", "last");
  // 1 << 40 does not fit in 32 bits, so it shows that integers keep their full width.
  v.set("alpha", PlistValue::Array{PlistValue(int64_t{1} << 40), PlistValue(-3), PlistValue(true)});
  v.set("data", platform::Bytes{0xff, 0x00, 0x10});
  v.set("date", platform::PlistDate{123456789.0});
  v.set("nested", PlistValue::Dict{{"k", PlistValue(2.25)}});
  auto xml = platform::toXmlPlist(v);
  ASSERT_TRUE(xml.ok()) << xml.error();
  // zeta was set first, so insertion order would fail here. A missing alpha fails as well, because
  // npos is the largest position.
  EXPECT_LT(xml->find("<key>alpha</key>"), xml->find("<key>zeta</key>"));
  auto back = platform::parsePlist(*xml);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, v);
}

TEST(Plist, ReadsBinaryWrittenByTheLibraryTool) {
  // A binary plist of {"a": [1, "two"], "b": true}, as the original platform writes it.
  const unsigned char bin[] = {'b',  'p',  'l',  'i',  's',  't',  '0',  '0',  // header
                               0xD2, 0x01, 0x02, 0x03, 0x04,              // 0: dict of 2: keys 1,2 values 3,4
                               0x51, 'a',                                 // 1: "a"
                               0x51, 'b',                                 // 2: "b"
                               0xA2, 0x05, 0x06,                          // 3: array [5, 6]
                               0x09,                                      // 4: true
                               0x10, 0x01,                                // 5: 1
                               0x53, 't',  'w',  'o',                     // 6: "two"
                               0x08, 0x0D, 0x0F, 0x11, 0x14, 0x15, 0x17,  // offset table (7 objects)
                               0,    0,    0,    0,    0,    0,    1,    1,      // trailer: sizes
                               0,    0,    0,    0,    0,    0,    0,    7,      // object count
                               0,    0,    0,    0,    0,    0,    0,    0,      // top object
                               0,    0,    0,    0,    0,    0,    0,    0x1B};  // offset table offset
  // The offsets follow from the object sizes: the dictionary starts at 8 after the header and
  // takes 5 bytes, so "a" is at 13 (0x0D), "b" at 15, the array at 17, true at 20, the integer at
  // 21 and "two" at 23. That string takes 4 bytes, which puts the offset table at 27 (0x1B).
  // Changing an object's size shifts all later offsets.
  auto v = platform::parsePlist(bin, sizeof bin);
  ASSERT_TRUE(v.ok()) << v.error();
  EXPECT_EQ(v->get("a")->at(0)->integer(), 1);
  EXPECT_EQ(*v->get("a")->at(1)->string(), "two");
  EXPECT_EQ(v->get("b")->boolean(), true);
}

TEST(Plist, RefusesMalformedDocuments) {
  const char* cases[] = {
      "",
      "not a plist at all",
      "<plist><dict><key>a</key></plist>",
      "<plist><dict><key>a</key><string>unterminated</dict></plist>",
      "bplist00",
      "bplist00\xD1\x01\x02 truncated trailer",
  };
  for (const char* text : cases) {
    // The view ends at the first NUL, so a case containing one would be cut short; binary input
    // with zero bytes needs the pointer and size overload.
    auto v = platform::parsePlist(std::string_view(text));
    EXPECT_FALSE(v.ok()) << "accepted: " << text;
  }
}

TEST(Plist, RefusesBinaryWithReferencesOutOfRange) {
  // The array occupies bytes 8 and 9, the one-entry offset table is at 10 (0x0A), and the 32-byte
  // trailer declares a single object.
  unsigned char bin[] = {
      'b',  'p', 'l', 'i', 's', 't', '0', '0', 0xA1, 0x07,  // 0: array referring to object 7 (of 1)
      0x08,                                                 // offset table
      0,    0,   0,   0,   0,   0,   1,   1,   0,    0,    0, 0, 0, 0, 0, 1,
      0,    0,   0,   0,   0,   0,   0,   0,   0,    0,    0, 0, 0, 0, 0, 0x0A};
  auto v = platform::parsePlist(bin, sizeof bin);
  ASSERT_FALSE(v.ok());
  // Pins the reason, so that a refusal on other grounds does not pass.
  EXPECT_NE(v.error().find("out of range"), std::string::npos) << v.error();
  // An array that contains itself is refused as too deep rather than followed forever.
  bin[9] = 0x00;
  // Byte 9 is the array's single reference; set to 0, it names object 0, the array itself.
  auto cyclic = platform::parsePlist(bin, sizeof bin);
  EXPECT_FALSE(cyclic.ok());
}

// The library aborts the whole program on a dictionary key whose decoded
// length disagrees with strlen, and silently cuts other strings at a NUL:
// both are refused before it sees them.
TEST(Plist, RefusesBinaryStringsHoldingNul) {
  struct Case {
    const char* what;
    std::string objects;  // object 0 a one-entry dictionary, objects 1 (key) and 2 (value)
  };
  // The lengths are explicit because the bytes include NULs. The first case is 3 bytes of
  // dictionary, 5 of key (a marker and two UTF-16 units) and 1 for the value true, 9 in all.
  const Case cases[] = {
      {"UTF-16 key with U+0000", std::string("\xD1\x01\x02\x62\x00\x00\x00\x42\x09", 9)},
      {"ASCII key with NUL", std::string("\xD1\x01\x02\x52\x41\x00\x09", 7)},
      {"UTF-16 value with U+0000", std::string("\xD1\x01\x02\x51\x6B\x61\x00\x00", 8)},
  };
  for (const Case& c : cases) {
    std::string bin = "bplist00" + c.objects;
    // Taken before the offsets are appended, so it is where the table starts: 8 + 9 = 17 in the
    // first case.
    uint64_t table = bin.size();
    // Offsets of the three objects: the dictionary is 3 bytes, the key follows.
    size_t key_size = c.objects[3] == '\x62' ? 5 : c.objects[3] == '\x52' ? 3 : 2;
    // Object 0 follows the 8-byte header, the key starts at 8 + 3 = 11 and the value after the
    // key, at 11 + 5 = 16 in the first case.
    bin += static_cast<char>(8);
    bin += static_cast<char>(11);
    bin += static_cast<char>(11 + key_size);
    std::string trailer(32, '\0');
    // Bytes 6 and 7 give the widths of offsets and references. Count, top object and table offset
    // follow as 8-byte big-endian numbers, so setting the last byte of a field is enough for
    // values below 256; the top object stays 0.
    trailer[6] = 1;
    trailer[7] = 1;
    trailer[15] = 3;
    trailer[31] = static_cast<char>(table);
    bin += trailer;
    auto v = platform::parsePlist(bin.data(), bin.size());
    ASSERT_FALSE(v.ok()) << c.what;
    EXPECT_NE(v.error().find("NUL"), std::string::npos) << c.what << ": " << v.error();
  }
}

// Recursing through 50000 levels could exhaust the stack, so the depth has to be refused with an
// error. The second half fixes the other side: 100 levels must still be accepted.
TEST(Plist, RefusesVeryDeepNestingBeforeParsing) {
  std::string deep;
  for (int i = 0; i < 50000; ++i) deep += "<array>";
  for (int i = 0; i < 50000; ++i) deep += "</array>";
  auto v = platform::parsePlist(wrap(deep));
  ASSERT_FALSE(v.ok());
  EXPECT_NE(v.error().find("levels deep"), std::string::npos) << v.error();

  std::string fine;
  for (int i = 0; i < 100; ++i) fine += "<array>";
  for (int i = 0; i < 100; ++i) fine += "</array>";
  EXPECT_TRUE(platform::parsePlist(wrap(fine)).ok());
}

TEST(Plist, ExternalEntityIsNeverLoaded) {
  testsupport::TempDir dir;
  std::string secret = dir.write("secret.txt", "TOP-SECRET-CONTENT");
  std::string doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE plist [<!ENTITY x SYSTEM \"file://" + secret +
                    "\">]>\n<plist version=\"1.0\"><dict><key>k</key><string>&x;</string></dict></plist>";
  auto v = platform::parsePlist(doc);
  // Both outcomes are acceptable, refusing the document or parsing it without the entity. Only the
  // file's text showing up in the result is a failure.
  if (v.ok()) {
    auto xml = platform::toXmlPlist(*v);
    ASSERT_TRUE(xml.ok());
    EXPECT_EQ(xml->find("TOP-SECRET"), std::string::npos);
  }
}

TEST(Plist, FilesAreWrittenWholeAndReadBack) {
  testsupport::TempDir dir;
  PlistValue v;
  v.set("key", "value");
  std::string path = dir / "out.plist";
  ASSERT_TRUE(platform::writePlistFile(path, v).ok());
  auto back = platform::readPlistFile(path);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, v);

  auto missing = platform::readPlistFile(dir / "none.plist");
  ASSERT_FALSE(missing.ok());
  // The error must name the file that could not be read.
  EXPECT_NE(missing.error().find("none.plist"), std::string::npos);

  PlistValue bad;
  // Length 3 keeps the NUL inside the string; writing such a value must fail.
  bad.set("k", std::string("a\0b", 3));
  EXPECT_FALSE(platform::writePlistFile(dir / "bad.plist", bad).ok());
}

// The readings of the install list: exact string, truth value, number.
TEST(PlistReadings, ExactString) {
  // Type and text must both match: an integer 1 or a true is not the string "1", and spaces are
  // not trimmed. A null pointer, as get returns for an absent key, is simply no match.
  PlistValue one("1"), int_one(1), yes(true);
  EXPECT_TRUE(platform::isExactString(&one, "1"));
  EXPECT_FALSE(platform::isExactString(&int_one, "1"));
  EXPECT_FALSE(platform::isExactString(&yes, "true"));
  EXPECT_FALSE(platform::isExactString(nullptr, "1"));
  PlistValue padded(" 1");
  EXPECT_FALSE(platform::isExactString(&padded, "1"));
}

// Numbers are true when nonzero, so 0.5 must not be truncated first. For strings, leading spaces
// are skipped and either case of "yes" counts. An empty array and a null pointer are false.
TEST(PlistReadings, TruthValue) {
  struct Case {
    PlistValue value;
    bool expected;
  } cases[] = {
      {PlistValue(true), true},     {PlistValue(false), false}, {PlistValue(1), true},
      {PlistValue(0), false},       {PlistValue(-2), true},     {PlistValue(0.5), true},
      {PlistValue(0.0), false},     {PlistValue("YES"), true},  {PlistValue("yes"), true},
      {PlistValue("  true"), true}, {PlistValue("T"), true},    {PlistValue("9"), true},
      {PlistValue("0"), false},     {PlistValue("NO"), false},  {PlistValue("false"), false},
      {PlistValue(""), false},      {PlistValue("   "), false}, {PlistValue(PlistValue::Array{}), false},
  };
  for (const auto& c : cases) {
    // Serves only to show the value in a failure message.
    auto xml = platform::toXmlPlist(c.value);
    EXPECT_EQ(platform::truthValue(&c.value), c.expected) << (xml ? *xml : std::string("?"));
  }
  EXPECT_FALSE(platform::truthValue(nullptr));
}

// The whole string must be a number apart from surrounding spaces, so "12 MB" gives nothing rather
// than 12. Booleans are not numbers, and nullopt keeps "no number" apart from a real 0.
TEST(PlistReadings, Number) {
  PlistValue twelve("12"), neg(" -3 "), real(2.5), integer(7), word("12 MB"), empty(""), yes(true);
  EXPECT_EQ(platform::numberValue(&twelve), 12.0);
  EXPECT_EQ(platform::numberValue(&neg), -3.0);
  EXPECT_EQ(platform::numberValue(&real), 2.5);
  EXPECT_EQ(platform::numberValue(&integer), 7.0);
  EXPECT_EQ(platform::numberValue(&word), std::nullopt);
  EXPECT_EQ(platform::numberValue(&empty), std::nullopt);
  EXPECT_EQ(platform::numberValue(&yes), std::nullopt);
  EXPECT_EQ(platform::numberValue(nullptr), std::nullopt);
  EXPECT_EQ(platform::integerValue(&real), 2);
  PlistValue big("9007199254740993");  // beyond a double's exact integers
  // This is 2^53 + 1; going through a double would yield 9007199254740992, so the string has to be
  // read as an integer directly.
  EXPECT_EQ(platform::integerValue(&big), int64_t{9007199254740993});
}

}  // namespace
