// Which titles the filter box finds: any part, whatever the case and the accents.
#include "app/title_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvo::app {
namespace {

TEST(TitleFilter, FindsAnyPartWhateverTheCaseAndTheAccents) {
  struct Case {
    const char* typed;
    const char* title;
    bool found;
  };
  const Case cases[] = {
      {"sermon", "Sermon", true},     {"SERMON", "Sermon", true},
      {"mon", "Sermon", true},                                      // any part, not only the start
      {"cafe", "Café", true},                                       // é as one code point (U+00E9)
      {"cafe", "Cafe\u0301", true},                                 // e followed by a combining acute accent
      {"café", "CAFE", true},                                       // the accent typed, not in the title
      {"ÉTÉ", "été", true},                                         // accented capitals
      {"ete", "Été indien", true},    {"strasse", "Straße", true},  // folding, not just lower case: ß is ss
      {"ﬁnal", "Final words", true},                                // the ligature ﬁ is f and i
      {"istanbul", "İstanbul", true},  // a capital İ folds to i with a dot above, the dot dropped
      {"nino", "Niño", true},         {"  cafe ", "Café", true},  // blanks around what is typed
      {"", "anything", true},                                     // an empty box shows every row
      {"cafes", "Café", false},       {"sermons", "Sermon", false},
      {"cafe", "Caffè", false},  // the accent goes, the letters stay
      {"talk", "Tlak", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " in " + c.title);
    TitleFilter filter;
    filter.set_titles({c.title});
    EXPECT_EQ(filter.matching(c.typed).size(), c.found ? 1u : 0u);
  }
}

TEST(TitleFilter, GivesThePositionsOfTheRowsFoundInTheirOrder) {
  TitleFilter filter;
  filter.set_titles({"Welcome", "Sermon", "Songs", "Closing sermon", "Notices"});
  EXPECT_EQ(filter.matching("sermon"), (std::vector<std::size_t>{1, 3}));
  EXPECT_EQ(filter.matching("o"), (std::vector<std::size_t>{0, 1, 2, 3, 4}));
  EXPECT_TRUE(filter.matching("x").empty());
}

TEST(TitleFilter, TakesTitlesThatAreNotUtf8) {
  // A title written by another program as Latin-1 bytes: compared as the replacement character.
  TitleFilter filter;
  filter.set_titles({std::string("Caf\xe9 talk"), std::string("\xff\xfe")});
  EXPECT_EQ(filter.matching("talk"), (std::vector<std::size_t>{0}));
  EXPECT_EQ(filter.matching("caf"), (std::vector<std::size_t>{0}));
  EXPECT_EQ(match_key("\xff"), "\xef\xbf\xbd");
}

}  // namespace
}  // namespace kelvo::app
