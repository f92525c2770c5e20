/*
 * Exercises the XML reader, editor and writer together: text goes in through parse or parseFile,
 * is walked and changed through element handles, and comes out through toString or save, often to
 * be parsed again as proof that the output is readable. A handle that refers to nothing tests
 * false, which is how lookups and refused edits report failure. The later tests feed in malformed,
 * oversized and deeply nested documents, and ones whose entities point at files or multiply. These
 * run in both modes, because lenient parsing may repair broken syntax but has to keep the same
 * limits.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Xml.h"
#include "tests/support/TempDir.h"

namespace platform {
namespace {

using ::testing::HasSubstr;
using Mode = XmlDocument::Mode;
using Attributes = std::vector<std::pair<std::string, std::string>>;

// A failed parse is recorded without stopping the test, since a function that returns a value
// can't use ASSERT. The caller then gets a stand-alone document with the root "failed", so its
// next calls still have something to work on and the parse error stays in the log.
XmlDocument parseOk(const std::string& text, Mode mode = Mode::Strict) {
  auto doc = XmlDocument::parse(text, mode);
  EXPECT_TRUE(doc.ok()) << doc.error();
  return doc.ok() ? std::move(doc).value() : XmlDocument::create("failed");
}

std::vector<std::string> names(const std::vector<XmlElement>& elements) {
  std::vector<std::string> out;
  for (const auto& e : elements) out.push_back(e.name());
  return out;
}

// Gives exactly `levels` elements, each inside the one before: nested(2) is "<d><d></d></d>". The
// root counts as the first level, which matters where the depth limit is tested to the exact
// element.
std::string nested(int levels) {
  std::string open, close;
  for (int i = 0; i < levels; ++i) {
    open += "<d>";
    close += "</d>";
  }
  return open + close;
}

// Holds in one document what navigation and writing have to cope with: four-space indentation, a
// prefixed attribute, an empty element, and a <note> that mixes text, CDATA and a child.
const char kRecord[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<receipt version="2" id="r1" xmlns:x="urn:x">
    <item name="a" x:size="10">first</item>
    <item name="b"/>
    <note>one <![CDATA[<two>]]> <em>three</em></note>
</receipt>
)";

TEST(XmlTest, NavigatesElementsAttributesAndText) {
  XmlDocument doc = parseOk(kRecord);
  XmlElement root = doc.root();
  ASSERT_TRUE(root);
  EXPECT_EQ(root.name(), "receipt");
  EXPECT_FALSE(root.parent());
  // The xmlns:x declaration isn't listed among the attributes, though it is written out again when
  // the document is saved.
  EXPECT_EQ(root.attributes(), (Attributes{{"version", "2"}, {"id", "r1"}}));
  EXPECT_EQ(names(root.children()), (std::vector<std::string>{"item", "item", "note"}));
  auto items = root.children("item");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].attributes(), (Attributes{{"name", "a"}, {"x:size", "10"}}));
  EXPECT_EQ(items[0].attribute("x:size"), "10");
  // Attributes are looked up by the name as written, prefix included, so "size" doesn't find
  // "x:size".
  EXPECT_EQ(items[0].attribute("size"), std::nullopt);
  EXPECT_EQ(items[1].text(), "");
  EXPECT_EQ(items[0].parent(), root);
  EXPECT_EQ(root.firstChild("item"), items[0]);
  EXPECT_FALSE(root.firstChild("missing"));
  // With several matches the first one counts: the second <item> is empty, yet the result is
  // "first".
  EXPECT_EQ(root.childText("item"), "first");
  // A missing child and an empty one both read as "". Code that has to tell them apart must use
  // firstChild.
  EXPECT_EQ(root.childText("missing"), "");
  // The text of <note> is joined from four pieces: "one ", the CDATA content "<two>", a space, and
  // "three" from inside <em>.
  EXPECT_EQ(root.childText("note"), "one <two> three");
  // An empty handle can be navigated like any other and gives empty results, so lookups can be
  // chained without a check at each step.
  EXPECT_FALSE(XmlElement().firstChild("item"));
  EXPECT_TRUE(XmlElement().children().empty());
}

// Mixed content reads in document order: text before, inside and after the
// child elements, at any depth.
TEST(XmlTest, TextIsTheStringValueInDocumentOrder) {
  const std::pair<const char*, const char*> cases[] = {
      {"<a>welcome<b>https://x.example/</b></a>", "welcomehttps://x.example/"},
      {"<a><b>https://x.example/</b>welcome</a>", "https://x.example/welcome"},
      {"<a>1<b>2<c>3</c>4</b>5<d/>6<![CDATA[7]]></a>", "1234567"},
      {"<a><b><c/></b></a>", ""},
      {"<a>only</a>", "only"},
  };
  for (const auto& [text, value] : cases) {
    XmlDocument doc = parseOk(text);
    EXPECT_EQ(doc.root().text(), value) << text;
  }
  // The text ends with the element itself: the "w" in the following sibling must not be picked up.
  XmlDocument doc = parseOk("<r><a>x<b>y</b>z</a><after>w</after></r>");
  EXPECT_EQ(doc.root().firstChild("a").text(), "xyz");
}

TEST(XmlTest, SerialisesIndentedWithShortEmptyElements) {
  XmlDocument doc = XmlDocument::create("root");
  XmlElement a = doc.root().appendChild("a");
  a.setAttribute("k", "v");
  a.appendChild("b", "text & <more> \"quoted\"");
  doc.root().appendChild("empty");
  // Nested elements are indented by two spaces, and <b> stays on one line because it holds text.
  // The quotes in that text are written as they are, while "&" and "<" have to be escaped.
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<root>\n"
      "  <a k=\"v\">\n"
      "    <b>text &amp; &lt;more&gt; \"quoted\"</b>\n"
      "  </a>\n"
      "  <empty/>\n"
      "</root>\n";
  EXPECT_EQ(doc.toString(), expected);
  XmlDocument again = parseOk(expected);
  EXPECT_EQ(again.toString(), expected);
  EXPECT_EQ(again.root().firstChild("a").childText("b"), "text & <more> \"quoted\"");
}

TEST(XmlTest, ReindentsParsedDocumentAndKeepsItsContent) {
  XmlDocument doc = parseOk(kRecord);
  // The four-space indentation of the source gives way to two. <note> keeps its single line, since
  // white space added among mixed text would change what it says. The CDATA section stays one, and
  // the namespace declaration moves ahead of the attributes.
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<receipt xmlns:x=\"urn:x\" version=\"2\" id=\"r1\">\n"
      "  <item name=\"a\" x:size=\"10\">first</item>\n"
      "  <item name=\"b\"/>\n"
      "  <note>one <![CDATA[<two>]]> <em>three</em></note>\n"
      "</receipt>\n";
  EXPECT_EQ(doc.toString(), expected);
}

TEST(XmlTest, WritesUtf8WhateverTheInputEncoding) {
  // Byte E9 is "é" in ISO-8859-1. In memory and on output it becomes the two UTF-8 bytes C3 A9,
  // and the declaration has to change with it or the output would be misread.
  XmlDocument doc = parseOk("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>caf\xE9</r>");
  EXPECT_EQ(doc.root().text(), "caf\xC3\xA9");
  EXPECT_THAT(doc.toString(), HasSubstr("encoding=\"UTF-8\""));
  EXPECT_THAT(doc.toString(), HasSubstr("<r>caf\xC3\xA9</r>"));
}

TEST(XmlTest, EditsAttributesInPlace) {
  XmlDocument doc = parseOk(R"(<r a="1" b="2" c="3"/>)");
  XmlElement r = doc.root();
  // Setting an attribute that exists changes its value where it stands, and a new one goes to the
  // end, so the order after these edits is b, c, d.
  r.setAttribute("b", "two");
  r.setAttribute("d", "4");
  r.removeAttribute("a");
  r.removeAttribute("missing");
  EXPECT_EQ(r.attributes(), (Attributes{{"b", "two"}, {"c", "3"}, {"d", "4"}}));
  // A space can't occur in an XML name, so nothing is added and the count stays at three.
  r.setAttribute("bad name", "x");
  EXPECT_EQ(r.attributes().size(), 3u);
  EXPECT_THAT(doc.toString(), HasSubstr(R"(<r b="two" c="3" d="4"/>)"));
}

TEST(XmlTest, InsertsAfterAndRemoves) {
  XmlDocument doc = parseOk("<r><a/><c/></r>");
  XmlElement r = doc.root();
  XmlElement a = r.firstChild("a");
  XmlElement b = a.insertAfter("b", "bee");
  ASSERT_TRUE(b);
  EXPECT_EQ(names(r.children()), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(b.parent(), r);
  // Inserting after the last child works like an append.
  r.firstChild("c").insertAfter("d");
  EXPECT_EQ(names(r.children()), (std::vector<std::string>{"a", "b", "c", "d"}));

  // Removing an element also clears the handle it was called on, so `a` tests false from here on.
  a.remove();
  EXPECT_FALSE(a);
  EXPECT_EQ(names(r.children()), (std::vector<std::string>{"b", "c", "d"}));

  // A document keeps its single root.
  EXPECT_FALSE(r.insertAfter("sibling"));
  // Removing the root does nothing, and unlike `a` above the handle stays usable.
  r.remove();
  EXPECT_TRUE(r);
  EXPECT_EQ(doc.root(), r);

  // Names that aren't valid in XML are refused with an empty handle, and the tree keeps its three
  // children b, c and d.
  EXPECT_FALSE(r.appendChild("1bad"));
  EXPECT_FALSE(r.appendChild(""));
  EXPECT_FALSE(b.insertAfter("a b"));
  EXPECT_EQ(r.children().size(), 3u);
}

TEST(XmlTest, SetTextReplacesChildrenAndKeepsOutputWellFormed) {
  XmlDocument doc = parseOk("<r><old><deep/></old>tail</r>");
  XmlElement r = doc.root();
  // XML 1.0 doesn't allow the control character 07, and byte FF never occurs in UTF-8. Each is
  // replaced by U+FFFD, the bytes EF BF BD, so that a strict parse can read the output back.
  r.setText("bell\x07 broken\xFF end");
  EXPECT_TRUE(r.children().empty());
  const std::string replaced = "bell\xEF\xBF\xBD broken\xEF\xBF\xBD end";
  EXPECT_EQ(r.text(), replaced);
  // The explicit length of 8 carries the zero byte into the string: three letters, the zero, then
  // four more. Without it the value would end at "nul".
  r.setAttribute("v", std::string("nul\0here", 8));
  XmlDocument again = parseOk(doc.toString());
  EXPECT_EQ(again.root().text(), replaced);
  EXPECT_EQ(again.root().attribute("v"), "nul\xEF\xBF\xBDhere");
  r.setText("");
  // Empty text leaves no content, so the element is written in its short form again, with its
  // attribute intact.
  EXPECT_THAT(doc.toString(), HasSubstr("<r v="));
  EXPECT_THAT(doc.toString(), HasSubstr("/>"));
}

TEST(XmlTest, CopiesElementsFromAnotherDocument) {
  XmlDocument target = parseOk("<r><first/></r>");
  {
    // The source lives only inside this block, so the later checks show that the copies don't
    // depend on it. Its prefix is declared on <s>, outside the element being copied.
    XmlDocument source = parseOk(R"(<s xmlns:p="urn:p"><p:item k="v">text<sub/></p:item></s>)");
    XmlElement item = source.root().firstChild("p:item");
    XmlElement copied = target.root().firstChild("first").insertCopyAfter(item);
    ASSERT_TRUE(copied);
    EXPECT_TRUE(target.root().appendCopy(item));
    // As with insertAfter, the root can't be given a sibling, and an empty handle can't be copied.
    EXPECT_FALSE(target.root().insertCopyAfter(item));
    EXPECT_FALSE(copied.appendCopy(XmlElement()));
  }
  XmlElement r = target.root();
  // The first copy was placed right after <first> and the second appended at the end.
  EXPECT_EQ(names(r.children()), (std::vector<std::string>{"first", "p:item", "p:item"}));
  XmlDocument again = parseOk(target.toString());
  auto items = again.root().children("p:item");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].attribute("k"), "v");
  EXPECT_EQ(items[1].text(), "text");
  EXPECT_TRUE(items[1].firstChild("sub"));
}

TEST(XmlTest, SavesAtomicallyAndReadsBack) {
  testsupport::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  std::string path = dir / "record.xml";

  XmlDocument doc = XmlDocument::create("record");
  doc.root().appendChild("key", "value");
  ASSERT_TRUE(doc.save(path, 0600).ok());
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask leaves out the file type bits, which st_mode holds beside the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto read = XmlDocument::parseFile(path);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->root().childText("key"), "value");
  EXPECT_EQ(read->toString(), doc.toString());

  auto missing = XmlDocument::parseFile(dir / "missing.xml");
  ASSERT_FALSE(missing.ok());
  EXPECT_THAT(missing.error(), HasSubstr("missing.xml"));
  // The error for a file puts its name before the parser's message. The line is 2 because the
  // unclosed <b> and the wrong closing tag both follow the line break.
  auto broken = XmlDocument::parseFile(dir.write("broken.xml", "<a>\n<b></a>"));
  ASSERT_FALSE(broken.ok());
  EXPECT_THAT(broken.error(), HasSubstr("broken.xml: malformed XML: line 2:"));
}

struct BadInput {
  const char* label;
  std::string text;
  // Says whether lenient parsing is expected to produce a document. Where it does, the root has to
  // be <a>, so a new recoverable case needs that root as well.
  bool lenient_recovers;
  const char* strict_message;  // part of the strict error
};

TEST(XmlTest, MalformedInputStrictVersusLenient) {
  const BadInput cases[] = {
      {"mismatched tag", "<a>\n<b>\n</a>", true, "line 3: Opening and ending tag mismatch: b line 2 and a"},
      {"unclosed root", "<a><b>text</b>", true, "line 1:"},
      {"two roots", "<a/><b/>", true, "Extra content at the end of the document"},
      {"bad attribute", "<a x=1/>", true, "AttValue"},
      {"empty", "", false, "empty"},
      {"only blanks", " \n\t ", false, "line"},
      {"garbage", std::string("\x01\xFF\xFEgarbage", 10), false, "line 1:"},
      {"text only", "just words", false, "line 1:"},
      {"no element", "<?xml version=\"1.0\"?><!-- nothing -->", false, "line 1:"},
      {"bytes not UTF-8 in text", "<a>\xBCUninstallLog x=\"A\"", true, "not proper UTF-8"},
      {"bytes not UTF-8 in an attribute and a comment", "<a x=\"\xFF\"><!--\xC3--><b>\xE2\x82</b></a>", true,
       "not proper UTF-8"},
      {"declaration after the start", "<a<?xml version=\"1.0\"?><b/>", false, "line 1:"},
      {"bytes not UTF-8 in names", "<a><\xF9x y\xFE=\"1\"/><?p\xFF ?></a>", true, "UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto strict = XmlDocument::parse(c.text, Mode::Strict);
    ASSERT_FALSE(strict.ok());
    EXPECT_THAT(strict.error(), HasSubstr(c.strict_message));
    auto lenient = XmlDocument::parse(c.text, Mode::Lenient);
    EXPECT_EQ(lenient.ok(), c.lenient_recovers) << (lenient.ok() ? lenient->toString() : lenient.error());
    if (lenient.ok()) {
      EXPECT_EQ(lenient->root().name(), "a");
      // What was recovered can be written and read back strictly.
      auto again = XmlDocument::parse(lenient->toString(), Mode::Strict);
      EXPECT_TRUE(again.ok()) << lenient->toString() << (again.ok() ? "" : again.error());
    }
  }
  // Both <c> and <a> are still open when the input ends. They are closed there, and the text read
  // so far is kept.
  auto recovered = XmlDocument::parse("<a><b>text</b><c>more", Mode::Lenient);
  ASSERT_TRUE(recovered.ok());
  EXPECT_EQ(recovered->root().childText("b"), "text");
  EXPECT_EQ(recovered->root().childText("c"), "more");
}

TEST(XmlTest, ExternalEntitiesDtdsAndIncludesAreNotLoaded) {
  const std::string cases[] = {
      R"(<!DOCTYPE r [<!ENTITY x SYSTEM "file:///etc/passwd">]><r>&x;</r>)",
      R"(<!DOCTYPE r [<!ENTITY x SYSTEM "file:///etc/passwd">]><r a="[&x;]">t</r>)",
      R"(<!DOCTYPE r [<!ENTITY % p SYSTEM "file:///etc/passwd"> %p;]><r/>)",
      R"(<!DOCTYPE r SYSTEM "file:///etc/passwd"><r/>)",
      R"(<r xmlns:xi="http://www.w3.org/2001/XInclude"><xi:include href="/etc/passwd" parse="text"/></r>)",
  };
  // The entities and references point at /etc/passwd, where "root:" is a string to expect, so
  // finding it in any result would mean that the file had been read.
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    for (Mode mode : {Mode::Strict, Mode::Lenient}) {
      auto doc = XmlDocument::parse(text, mode);
      // Refusing the document is as good as ignoring the reference, but the error message mustn't
      // quote the file either.
      if (!doc.ok()) {
        EXPECT_THAT(doc.error(), Not(HasSubstr("root:")));
        continue;
      }
      std::string everything = doc->root().text() + doc->toString();
      // Attribute values are collected separately, because an entity can be expanded inside one
      // without showing up in the element's text.
      for (const auto& [name, value] : doc->root().attributes()) everything += value;
      EXPECT_THAT(everything, Not(HasSubstr("root:")));
      // A short bound also catches loaded content that happens not to contain "root:". The longest
      // text these documents hold themselves is a single letter.
      EXPECT_LT(doc->root().text().size(), 10u);
    }
  }
  XmlDocument include = parseOk(cases[4]);
  // The include element stays in the tree as an ordinary child that nothing has acted on.
  EXPECT_TRUE(include.root().firstChild("xi:include"));
}

TEST(XmlTest, EntityBombsFinishWithoutExpanding) {
  // Each entity refers ten times to the one before it. The first has 12 characters, so l9 would
  // expand to 12 times 10 to the ninth, or 12 billion, from a document of well under a kilobyte.
  std::string entities = "<!ENTITY l0 \"lollollollol\">";
  for (int i = 1; i <= 9; ++i) {
    std::string ref = "&l" + std::to_string(i - 1) + ";";
    std::string body;
    for (int k = 0; k < 10; ++k) body += ref;
    entities += "<!ENTITY l" + std::to_string(i) + " \"" + body + "\">";
  }
  const std::string cases[] = {
      "<!DOCTYPE r [" + entities + "]><r>&l9;</r>",
      "<!DOCTYPE r [" + entities + "]><r a=\"&l9;\"><c>&l9;&l9;</c></r>",
  };
  for (const auto& text : cases) {
    for (Mode mode : {Mode::Strict, Mode::Lenient}) {
      auto doc = XmlDocument::parse(text, mode);
      // Either answer passes: the document may be refused, or accepted with the references left
      // unexpanded.
      if (!doc.ok()) continue;
      EXPECT_LT(doc->root().text().size(), 1000u);
      for (const auto& [name, value] : doc->root().attributes()) {
        EXPECT_LT(value.size(), 1000u);
      }
      // The bound grows with the input, so writing the document mustn't expand the references
      // either.
      EXPECT_LT(doc->toString().size(), 4 * text.size());
    }
  }
}

TEST(XmlTest, EntityExpansionStopsAtTheLimit) {
  // A 1,000-byte entity referenced from an attribute value, where the parser
  // expands it whatever the options: a few times is fine, two megabytes'
  // worth from a 10 KB document is refused.
  const std::string entity = "<!DOCTYPE r [<!ENTITY e \"" + std::string(1000, 'x') + "\">]>";
  const std::pair<int, bool> cases[] = {{3, true}, {2000, false}};
  for (const auto& [references, accepted] : cases) {
    SCOPED_TRACE(references);
    std::string value;
    for (int i = 0; i < references; ++i) value += "&e;";
    const std::string text = entity + "<r a=\"" + value + "\"/>";
    for (Mode mode : {Mode::Strict, Mode::Lenient}) {
      auto doc = XmlDocument::parse(text, mode);
      EXPECT_EQ(doc.ok(), accepted) << (doc.ok() ? "" : doc.error());
      if (!doc.ok()) {
        EXPECT_THAT(doc.error(), HasSubstr("entities expand to more than"));
      }
    }
  }
}

TEST(XmlTest, RefusesTreesDeeperThanTheLimit) {
  // The limit is inclusive: a tree of exactly kMaxXmlDepth elements is read and one more is
  // refused. Lenient mode refuses as well and doesn't return a tree cut off at the limit.
  const std::pair<int, bool> cases[] = {{kMaxXmlDepth, true}, {kMaxXmlDepth + 1, false}, {100000, false}};
  for (const auto& [levels, accepted] : cases) {
    SCOPED_TRACE(levels);
    std::string text = nested(levels);
    for (Mode mode : {Mode::Strict, Mode::Lenient}) {
      auto doc = XmlDocument::parse(text, mode);
      EXPECT_EQ(doc.ok(), accepted) << (doc.ok() ? "" : doc.error());
    }
  }
  auto deep = XmlDocument::parse(nested(100000), Mode::Lenient);
  ASSERT_FALSE(deep.ok());
  EXPECT_THAT(deep.error(), HasSubstr(std::to_string(kMaxXmlDepth)));
}

TEST(XmlTest, RefusesOversizedInput) {
  // One byte over the limit. Replacing three blanks with "<a>" keeps the length, and although that
  // element is never closed, the error has to be about the size.
  std::string huge(kMaxXmlBytes + 1, ' ');
  huge.replace(0, 3, "<a>");
  for (Mode mode : {Mode::Strict, Mode::Lenient}) {
    auto doc = XmlDocument::parse(huge, mode);
    ASSERT_FALSE(doc.ok());
    EXPECT_THAT(doc.error(), HasSubstr("too large"));
  }
}

TEST(XmlTest, ParsesOnTwoThreadsWithTheirOwnMessages) {
  // Both threads count here, so the counter is atomic. It is read only after both have been
  // joined.
  std::atomic<int> wrong{0};
  auto worker = [&](const std::string& text, const std::string& message) {
    for (int i = 0; i < 200; ++i) {
      auto doc = XmlDocument::parse(text);
      // error() is asked for only when the parse has failed. Finding the other thread's message,
      // or none, counts as wrong.
      if (doc.ok() || doc.error().find(message) == std::string::npos) ++wrong;
      // A good document between two bad ones shows that an earlier error doesn't stick to the
      // thread.
      if (!XmlDocument::parse("<ok><x/></ok>").ok()) ++wrong;
    }
  };
  std::thread first(worker, "<a></b>", "line 1: Opening and ending tag mismatch: a");
  std::thread second(worker, "<c>\n\n&undefined;</c>", "line 3: Entity 'undefined' not defined");
  first.join();
  second.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace platform
