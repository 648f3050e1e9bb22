#include <gtest/gtest.h>

#include <string>

#include "core/text/text.hpp"

namespace vesk {
namespace {

TEST(Text, TrimRemovesUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"  a@b.c \t\r\n", "a@b.c"},
      {"\v\f a \v\f", "a"},                                  // VT and FF are white space
      {"\u00A0\u3000\u2003a\u2028\u0085\u202F\u205F", "a"},  // no-break, ideographic, em...
      {"\u200Ca\u200B", "\u200Ca\u200B"},                    // ZWNJ and ZWSP are not
      {"\uFEFFa", "\uFEFFa"},                                // nor the byte order mark
      {"   ", ""},
      {"", ""},
      {" \xFF a \xFF ", "\xFF a \xFF"},  // an invalid byte stops the trim
      {" a\xE2\x80", "a\xE2\x80"},       // so does a cut-off character
      {"\xE2\x80\x83", ""},              // U+2003 alone
  };
  for (const auto& c : cases) EXPECT_EQ(trimSpace(c.in), c.out) << c.in;
}

TEST(Text, LowerCaseMapsEachCharacterOnItsOwn) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"User@Example.COM", "user@example.com"},
      {"ÀÉÎÕÜ", "àéîõü"},
      {"\u0130", "i"},  // İ: the simple mapping, no combining dot
      {"ΣΑΣ", "σασ"},   // no final-sigma context
      {"ПРИВЕТ", "привет"},
      {"\u1E9E", "\u00DF"},          // capital sharp s
      {"\u13A0", "\uAB70"},          // Cherokee
      {"\U00010400", "\U00010428"},  // Deseret, outside the basic plane
      {"\u2160", "\u2170"},          // Roman numeral one
      {"سلام@مثال.ایران", "سلام@مثال.ایران"},
      {"A\xFFZ", "a\uFFFDz"},                        // an invalid byte becomes U+FFFD
      {"\u0100\u0101\u0102", "\u0101\u0101\u0103"},  // alternating pairs
  };
  for (const auto& c : cases) EXPECT_EQ(toLowerUnicode(c.in), c.out) << c.in;
}

TEST(Text, CharactersAreCodePointsAndEachInvalidByteCountsOne) {
  EXPECT_EQ(runeCount(""), 0u);
  EXPECT_EQ(runeCount("abcdefg"), 7u);
  EXPECT_EQ(runeCount("رمزعبور"), 7u);      // 14 bytes
  EXPECT_EQ(runeCount("\U0001F600x"), 2u);  // 4-byte character
  EXPECT_EQ(runeCount("\xFF\xFE"), 2u);
  EXPECT_EQ(runeCount("\xE2\x82"), 2u);          // a cut-off 3-byte character: two bytes, two
  EXPECT_EQ(runeCount("\xC0\xAF"), 2u);          // overlong form
  EXPECT_EQ(runeCount("\xED\xA0\x80"), 3u);      // surrogate
  EXPECT_EQ(runeCount("\xF4\x90\x80\x80"), 4u);  // above U+10FFFF
}

TEST(Text, ValidUtf8KeepsGoodTextAndReplacesBadBytes) {
  EXPECT_EQ(toValidUtf8("ok \u06F1\U0001F600"), "ok \u06F1\U0001F600");
  EXPECT_EQ(toValidUtf8("a\xFF\xE2\x82z"), "a\uFFFD\uFFFD\uFFFDz");
}

}  // namespace
}  // namespace vesk
