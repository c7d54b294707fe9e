// The settings store: case-insensitive names, kinds replaced on write, the absent-name rule.
#include <gtest/gtest.h>

#include "core/Globals.h"

namespace drak {
namespace {

// Checks the TGlobals store through its typed setters and getters. One name holds one value,
// whatever its letter case and kind, and a later write replaces the earlier one. Names returns the
// names in the order and spelling of their first write.
TEST(Globals, NamesIgnoreCaseAndKeepTheirFirstSpelling) {
  TGlobals g;
  g.SetIntegerItem("Functie", 1);
  g.SetIntegerItem("functie", 3);
  EXPECT_TRUE(g.ItemExists("FUNCTIE"));
  EXPECT_TRUE(g.ItemExists("functie"));
  EXPECT_EQ(g.GetIntegerItem("Functie"), 3);
  EXPECT_EQ(g.Names(), std::vector<std::string>{"Functie"});
}

TEST(Globals, LastWriteDecidesTheKind) {
  TGlobals g;
  g.SetIntegerItem("X", 7);
  g.SetStringItem("x", "tekst");
  EXPECT_EQ(g.GetStringItem("X"), "tekst");
  g.SetBooleanItem("X", false);
  EXPECT_FALSE(g.GetBooleanItem("X"));
}

TEST(Globals, AbsentNamesReadAsOneAndEmptyTextIsStored) {
  TGlobals g;
  for (const char* key : {"Functie", "SourceFolder", "TargetFolder", "RestoreOrigin"})
    EXPECT_FALSE(g.ItemExists(key)) << key;
  // An absent name reads as 1, true or "1" depending on the getter, so only ItemExists tells it
  // from a stored value.
  EXPECT_EQ(g.GetIntegerItem("Functie"), 1);
  EXPECT_TRUE(g.GetBooleanItem("CopyDRAK"));
  EXPECT_EQ(g.GetStringItem("SourceFolder"), "1");
  g.SetStringItem("TargetFilePassword", "");
  EXPECT_TRUE(g.ItemExists("TargetFilePassword"));
  EXPECT_EQ(g.GetStringItem("TargetFilePassword"), "");
}

TEST(Globals, KeepsOrderOfFirstWriteOverManyNames) {
  TGlobals g;
  std::vector<std::string> expected;
  for (int i = 0; i < 500; ++i) {
    expected.push_back("Key" + std::to_string(i));
    g.SetIntegerItem(expected.back(), i);
  }
  // Other letter case, same names: the values change, but nothing is added or moved, so key250
  // then reads -250.
  for (int i = 0; i < 500; ++i) g.SetIntegerItem("KEY" + std::to_string(i), -i);
  EXPECT_EQ(g.Names(), expected);
  EXPECT_EQ(g.GetIntegerItem("key250"), -250);
}

}  // namespace
}  // namespace drak
