// The auto-update log's document: loading (every result), the setters' order
// rules, and what a save leaves on disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "Prj/records/AULogXML.h"
#include "Prj/records/AU_CipherData.h"
#include "tests/Prj/records/RecordsFixture.h"

namespace recordstest {
namespace {

using ostrand::AULogXML;
using platform::PlistValue;
using platform::XmlElement;

// "Name[attr=value,...]{children}" or "Name=text": one line per entry.
std::string describe(const XmlElement& e) {
  // An element with children shows only those; its own text appears only when it has none. An
  // empty element is its bare name, so a missing element and an empty one look different in the
  // expected strings.
  std::string s = e.name();
  auto attributes = e.attributes();
  if (!attributes.empty()) {
    s += "[";
    for (size_t i = 0; i < attributes.size(); ++i)
      s += (i ? "," : "") + attributes[i].first + "=" + attributes[i].second;
    s += "]";
  }
  auto children = e.children();
  if (!children.empty()) {
    s += "{";
    for (size_t i = 0; i < children.size(); ++i) s += (i ? " " : "") + describe(children[i]);
    s += "}";
  } else if (!e.text().empty()) {
    s += "=" + e.text();
  }
  return s;
}

class AULogXMLTest : public RecordsFixture {
 protected:
  // The ASSERT leaves only this helper, not the calling test. An empty text would fail here
  // because the cipher gives no instance for it, so empty files are written with write() instead.
  void writeEnciphered(const std::string& text) {
    auto data = ostrand::AU_CipherData::initWithPlaintext(text);
    ASSERT_TRUE(data && data->ciphertext());
    writeBytes(ostrand::_AULOGXML_PATH, *data->ciphertext());
  }
  // A missing file, a refused block and a failed decipher all end in the same marker text, which
  // can then be printed by the failing assertion.
  std::string decipheredFile() {
    auto bytes = platform::readFile(real(ostrand::_AULOGXML_PATH));
    auto data = bytes ? ostrand::AU_CipherData::initWithCiphertext(*bytes) : nullptr;
    auto text = data ? data->plaintext() : std::nullopt;
    return text ? *text : "<does not decipher>";
  }
};

// Each row edits a fresh log loaded without a file and compares the whole entry, so an element put
// in the wrong place fails as surely as a wrong value. The setters create the entry on first use,
// starting from the model in the first row.
TEST_F(AULogXMLTest, EditsFollowTheOrderRules) {
  struct Case {
    const char* what;
    std::function<void(AULogXML&)> edit;
    const char* entry;
  };
  const Case cases[] = {
      {"a new entry is the model", [](AULogXML& l) { l.createAppLocal("App"); },
       "AppLocal{AppName=App Lang FullPath Version DisplayNames Region ZePOnly}"},
      {"a first Uninstall version types the model's and follows it",
       [](AULogXML& l) { l.setVersion("App", "3.0", "Uninstall"); },
       "AppLocal{AppName=App Lang FullPath Version[Type=Application] Version[Type=Uninstall]=3.0 "
       "DisplayNames Region "
       "ZePOnly}"},
      {"the same type twice changes the text only",
       [](AULogXML& l) {
         // The first call gives the model's untyped Version its type and text; the second finds
         // that type and replaces 1.0 by 1.1 without adding an element.
         l.setVersion("App", "1.0", "Application");
         l.setVersion("App", "1.1", "Application");
       },
       "AppLocal{AppName=App Lang FullPath Version[Type=Application]=1.1 DisplayNames Region ZePOnly}"},
      {"Install goes after the last Version",
       [](AULogXML& l) {
         // The calls come in a different order from the result: Uninstall follows the model's
         // Version, Install goes behind Uninstall, and Application fills the model's own element
         // in first place.
         l.setVersion("App", "3.0", "Uninstall");
         l.setVersion("App", "2.0", "Install");
         l.setVersion("App", "1.2", "Application");
       },
       "AppLocal{AppName=App Lang FullPath Version[Type=Application]=1.2 Version[Type=Uninstall]=3.0 "
       "Version[Type=Install]=2.0 DisplayNames Region ZePOnly}"},
      {"another type goes right after AppName", [](AULogXML& l) { l.setVersion("App", "9", "Beta"); },
       "AppLocal{AppName=App Version[Type=Beta]=9 Lang FullPath Version[Type=Application] DisplayNames "
       "Region "
       "ZePOnly}"},
      {"without a type every Version gets the text",
       [](AULogXML& l) {
         // The Uninstall call leaves two Version elements, so the untyped call has more than one
         // to overwrite; both end as 5.
         l.setVersion("App", "3.0", "Uninstall");
         l.setVersion("App", "5", std::nullopt);
       },
       "AppLocal{AppName=App Lang FullPath Version[Type=Application]=5 Version[Type=Uninstall]=5 "
       "DisplayNames Region "
       "ZePOnly}"},
      {"an item path twice stays one Item, in its place",
       [](AULogXML& l) {
         // The third call must neither add a second /a nor move the first one behind /b.
         l.setItemTag("App", "/a");
         l.setItemTag("App", "/b");
         l.setItemTag("App", "/a");
       },
       "AppLocal{AppName=App Lang FullPath Version DisplayNames Region ZePOnly Item[FullPath=/a] "
       "Item[FullPath=/b]}"},
      {"display names are replaced whole",
       [](AULogXML& l) {
         // The second dictionary has neither en nor ja, so a setter that merged would leave those
         // two names beside the default one.
         l.setDisplayNameWithDict(PlistValue(PlistValue::Dict{{"en", "Viewer"}, {"ja", "V"}}), "App");
         l.setDisplayNameWithDict(PlistValue(PlistValue::Dict{{"default", "Viewer 2"}}), "App");
       },
       "AppLocal{AppName=App Lang FullPath Version DisplayNames{DisplayName[Lang=default]=Viewer 2} Region "
       "ZePOnly}"},
      {"the parent folder follows the first FullPath; the install folder overwrites both",
       [](AULogXML& l) {
         // Setting the parent folder twice must leave one typed FullPath, placed after the model's
         // plain one. The install folder then replaces the text of both, so neither /P nor /Q
         // remains.
         l.setFullPathTagWithParentInsFolderAttribute("App", "/P");
         l.setFullPathTagWithParentInsFolderAttribute("App", "/Q");
         l.setInstallFolder("App", "/F");
       },
       "AppLocal{AppName=App Lang FullPath=/F FullPath[Type=ParentInsFolder]=/F Version DisplayNames Region "
       "ZePOnly}"},
      {"attributes of Lang, Region and ZePOnly",
       [](AULogXML& l) {
         // These three setters write an attribute and leave the element's text empty. The second
         // ZePOnly call replaces the value N instead of adding to it.
         l.setLang("App", "All");
         l.setRegion("App", "Europe");
         l.setZePOnly("App", "N");
         l.setZePOnly("App", "Y");
       },
       "AppLocal{AppName=App Lang[Code=All] FullPath Version DisplayNames Region[Region=Europe] "
       "ZePOnly[Support=Y]}"},
  };
  for (const Case& c : cases) {
    AULogXML log;
    ASSERT_EQ(log.loadFromFile(), 1);
    c.edit(log);
    XmlElement entry = log.getAppLocalNode("App");
    ASSERT_TRUE(entry) << c.what;
    EXPECT_EQ(describe(entry), c.entry) << c.what;
    // Repeated setters for one name must reuse its entry; a second AppLocal would go unnoticed by
    // the comparison above, which looks at one entry only.
    EXPECT_EQ(log.document()->root().children().size(), 1u) << c.what;
  }
}

// A setter gives 0 when the value was applied and 255 when it was not. The steps build on one
// another: the entry made by setRegion is damaged, then deleted, and the last call creates another
// under a different name.
TEST_F(AULogXMLTest, SetterResults) {
  AULogXML log;
  ASSERT_EQ(log.loadFromFile(), 1);
  EXPECT_EQ(log.setRegion("App", ""), 255) << "a missing area is not applied";
  EXPECT_EQ(log.setRegion("App", "Japan"), 0);
  EXPECT_EQ(log.setInstallFolder("App", "/F"), 0);
  XmlElement entry = log.getAppLocalNode("App");
  // The element is a handle into the log's own document, so removing the child here changes what
  // the next setter finds.
  entry.firstChild("FullPath").remove();
  EXPECT_EQ(log.setInstallFolder("App", "/F"), 255) << "no FullPath to set";
  EXPECT_EQ(log.setVersion("App", "1", std::nullopt), 0);
  EXPECT_FALSE(log.deleteAppLocal("Other"));
  EXPECT_EQ(log.document()->root().children().size(), 1u);
  EXPECT_TRUE(log.deleteAppLocal("App"));
  EXPECT_FALSE(log.getAppLocalNode("App"));
  // This succeeds by creating a new entry named app, and looking up App must still find nothing.
  EXPECT_EQ(log.setLang("app", "All"), 0);
  EXPECT_FALSE(log.getAppLocalNode("App")) << "names are compared exactly";
}

// Every row loads a good log first and then loads again into the same object, to show whether a
// failed load leaves the earlier document in place. The result is 1 for a load that went well, 2
// for a foreign root element and 0 for content that does not decipher or parse.
TEST_F(AULogXMLTest, LoadResults) {
  struct Case {
    const char* what;
    std::function<void()> prepare;
    int result;
    bool keepsPrevious;  // the document loaded before stays
  };
  const std::string good =
      "<?xml version=\"1.0\"?><AppLocalList><AppLocal><AppName>Kept</AppName></AppLocal></AppLocalList>";
  const Case cases[] = {
      {"a log of ours",
       [&] { writeEnciphered("<AppLocalList><AppLocal><AppName>New</AppName></AppLocal></AppLocalList>"); },
       1, false},
      {"another root element", [&] { writeEnciphered("<Other/>"); }, 2, true},
      {"text that is no XML", [&] { writeEnciphered("garbage"); }, 0, true},
      {"a tampered log",
       [&] {
         // The file is a properly enciphered log with a single bit changed in the middle, so only
         // the cipher's own check can tell it from a good one.
         writeEnciphered(good);
         auto bytes = platform::readFile(real(ostrand::_AULOGXML_PATH));
         (*bytes)[bytes->size() / 2] ^= 0x20;
         writeBytes(ostrand::_AULOGXML_PATH, *bytes);
       },
       0, true},
      {"a truncated log",
       [&] {
         writeEnciphered(good);
         auto bytes = platform::readFile(real(ostrand::_AULOGXML_PATH));
         // Taking bytes from the end damages the tag that closes the block, so even the part that
         // is still there must not be used.
         bytes->resize(bytes->size() - 10);
         writeBytes(ostrand::_AULOGXML_PATH, *bytes);
       },
       0, true},
      {"a plain, unenciphered log", [&] { write(ostrand::_AULOGXML_PATH, good); }, 0, true},
      {"an empty file", [&] { write(ostrand::_AULOGXML_PATH, ""); }, 1, true},
  };
  for (const Case& c : cases) {
    // Rows leave damaged files behind, so each one starts over from the same good log. Removing a
    // file that does not exist is no error.
    std::filesystem::remove(real(ostrand::_AULOGXML_PATH));
    writeEnciphered(good);
    AULogXML log;
    ASSERT_EQ(log.loadFromFile(), 1);
    c.prepare();
    EXPECT_EQ(log.loadFromFile(), c.result) << c.what;
    // The entry Kept exists only in the first document. In the last row an empty file also gives
    // 1, yet Kept is still found: such a load leaves the document alone.
    EXPECT_EQ(static_cast<bool>(log.getAppLocalNode("Kept")), c.keepsPrevious) << c.what;
  }
}

// Here no earlier document exists, so the load gives 1 but there is nothing to edit. Callers
// cannot take that 1 as proof of a document: the setter then gives 1 and the save 2, without
// touching the file.
TEST_F(AULogXMLTest, AnEmptyFileFirstLeavesNoDocument) {
  write(ostrand::_AULOGXML_PATH, "");
  AULogXML log;
  EXPECT_EQ(log.loadFromFile(), 1);
  EXPECT_EQ(log.document(), nullptr);
  EXPECT_EQ(log.setLang("App", "All"), 1);
  EXPECT_EQ(log.saveToFile(nullptr), 2);
  EXPECT_EQ(read(ostrand::_AULOGXML_PATH), "") << "the file is left as it was";
}

TEST_F(AULogXMLTest, WithoutAFileTheModelIsSavedEnciphered) {
  AULogXML log;
  ASSERT_EQ(log.loadFromFile(), 1);
  ASSERT_EQ(log.saveToFile(nullptr), 0);
  auto doc = platform::XmlDocument::parse(decipheredFile());
  ASSERT_TRUE(doc.ok()) << decipheredFile();
  EXPECT_EQ(doc->root().name(), "AppLocalList");
  EXPECT_TRUE(doc->root().children().empty());
  // The mask keeps the permission bits and drops the set-id and sticky bits before the comparison.
  EXPECT_EQ(
      std::filesystem::status(real(ostrand::_AULOGXML_PATH)).permissions() & std::filesystem::perms::all,
      std::filesystem::perms(0775));

  log.setVersion("App", "1.0", "Application");
  ASSERT_EQ(log.saveToFile(nullptr), 0);
  // A second object has nothing in memory, so the entry it finds went through the cipher, the file
  // and the parser.
  AULogXML again;
  ASSERT_EQ(again.loadFromFile(), 1);
  EXPECT_EQ(describe(again.getAppLocalNode("App")),
            "AppLocal{AppName=App Lang FullPath Version[Type=Application]=1.0 DisplayNames Region ZePOnly}");
}

TEST_F(AULogXMLTest, ALogThatCannotBePutInPlaceGivesOneAndKeepsWhatIsThere) {
  AULogXML log;
  ASSERT_EQ(log.loadFromFile(), 1);
  // A directory with something in it stands at the log's path, and a file cannot take its place.
  // The save must report 1 and must not clear the directory to make room.
  std::filesystem::create_directories(real(ostrand::_AULOGXML_PATH) + "/inside");
  EXPECT_EQ(log.saveToFile(nullptr), 1);
  EXPECT_TRUE(std::filesystem::is_directory(real(ostrand::_AULOGXML_PATH) + "/inside"));
}

TEST_F(AULogXMLTest, EntryNamesAreTextNotMarkup) {
  AULogXML log;
  ASSERT_EQ(log.loadFromFile(), 1);
  // Put in as raw markup, this name would end at A and add an Evil element to the entry. The &amp;
  // at its end must also come back as those five characters and not as a single ampersand, or the
  // lookup after the reload fails.
  const std::string name = "A</AppName><Evil/>&amp;";
  EXPECT_EQ(log.setLang(name, "All"), 0);
  ASSERT_EQ(log.saveToFile(nullptr), 0);
  AULogXML again;
  ASSERT_EQ(again.loadFromFile(), 1);
  XmlElement entry = again.getAppLocalNode(name);
  ASSERT_TRUE(entry);
  EXPECT_FALSE(entry.firstChild("Evil"));
}

}  // namespace
}  // namespace recordstest
