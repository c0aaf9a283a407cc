// The word tokenizer: turns file contents, extracted descriptions, file names and directory
// paths into index words, collects e-mail addresses from contents, filters the words of raw
// binary text, reads the start of a text file and cuts its description.
//
// All text is single-byte Windows-1250 in std::string / std::string_view. Texts handed to the
// parsers end in byte 0x01, a separator of every kind, so that their last word is closed.
// Every character class below is a 256-entry table; the scanning loops do one lookup per byte.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace varnolis {

// A set of bytes: entry b is true when byte b belongs to the class.
using TCharClass = std::array<bool, 256>;

namespace txtparser_detail {
struct ByteRange {
  unsigned char first, last;
};
// The set of the bytes in the ranges and of the single bytes in `chars`.
template <size_t N>
constexpr TCharClass MakeClass(const ByteRange (&ranges)[N], std::string_view chars = {}) {
  TCharClass set{};
  for (const ByteRange& r : ranges)
    for (int b = r.first; b <= r.last; ++b) set[static_cast<size_t>(b)] = true;
  for (char c : chars) set[static_cast<unsigned char>(c)] = true;
  return set;
}
}  // namespace txtparser_detail

// clang-format off
// Bytes that end a content word (113 of them). Digits, ASCII letters, '_' and the code page's
// high letters are the rest.
inline constexpr TCharClass kContentSeparators = txtparser_detail::MakeClass({
    {0x00, 0x2F}, {0x3A, 0x40}, {0x5B, 0x5E}, {0x60, 0x60}, {0x7B, 0x89}, {0x8B, 0x8B},
    {0x90, 0x99}, {0x9B, 0x9B}, {0xA0, 0xA2}, {0xA4, 0xA4}, {0xA6, 0xA9}, {0xAB, 0xAE},
    {0xB1, 0xB8}, {0xBB, 0xBB}, {0xBD, 0xBD}, {0xD7, 0xD7}, {0xDF, 0xDF}, {0xF7, 0xF7},
    {0xFF, 0xFF},
});

// Bytes at which a content word may begin when the number filter is off: 0-9 A-Z a-z and the
// code page's letters.
inline constexpr TCharClass kWordLettersWithDigits = txtparser_detail::MakeClass({
    {0x30, 0x39}, {0x41, 0x5A}, {0x61, 0x7A}, {0x8A, 0x8A}, {0x8C, 0x8F}, {0x9A, 0x9A},
    {0x9C, 0x9F}, {0xAF, 0xAF}, {0xB9, 0xBA}, {0xBC, 0xBC}, {0xBE, 0xD6}, {0xD8, 0xDE},
    {0xE0, 0xF6}, {0xF8, 0xFE},
});

// Bytes at which a content word may begin when the number filter is on: the same without digits.
inline constexpr TCharClass kWordLettersNoDigits = txtparser_detail::MakeClass({
    {0x41, 0x5A}, {0x61, 0x7A}, {0x8A, 0x8A}, {0x8C, 0x8F}, {0x9A, 0x9A}, {0x9C, 0x9F},
    {0xAF, 0xAF}, {0xB9, 0xBA}, {0xBC, 0xBC}, {0xBE, 0xD6}, {0xD8, 0xDE}, {0xE0, 0xF6},
    {0xF8, 0xFE},
});

// Bytes that end a word of a file name or directory path: 0x01, space, double quote and
// ! # $ % & ' ( ) + - . / : ; < > ? @ [ \ ] ^ _ { | }.
inline constexpr TCharClass kNameSeparators = txtparser_detail::MakeClass({
    {0x01, 0x01}, {0x20, 0x29}, {0x2B, 0x2B}, {0x2D, 0x2F}, {0x3A, 0x3C}, {0x3E, 0x40},
    {0x5B, 0x5F}, {0x7B, 0x7D},
});

// Bytes an e-mail address consists of besides its '@': - . 0-9 A-Z _ a-z.
inline constexpr TCharClass kMailChars = txtparser_detail::MakeClass({
    {0x2D, 0x2E}, {0x30, 0x39}, {0x41, 0x5A}, {0x5F, 0x5F}, {0x61, 0x7A},
});

// The word filter's count set of the number-filter variant: digits, '_' and high letters.
inline constexpr TCharClass kFilterWithDigits = txtparser_detail::MakeClass({
    {0x30, 0x39}, {0x5F, 0x5F}, {0x8A, 0x8A}, {0x8C, 0x8F}, {0x9A, 0x9A}, {0x9C, 0x9F},
    {0xA3, 0xA3}, {0xAF, 0xAF}, {0xB9, 0xBA}, {0xBC, 0xBC}, {0xBE, 0xD6}, {0xD8, 0xDE},
    {0xE0, 0xF6}, {0xF8, 0xFE},
});

// The word filter's count set of the plain variant: '_' and high letters.
inline constexpr TCharClass kFilterNoDigits = txtparser_detail::MakeClass({
    {0x5F, 0x5F}, {0x8A, 0x8A}, {0x8C, 0x8F}, {0x9A, 0x9A}, {0x9C, 0x9F}, {0xA3, 0xA3},
    {0xAF, 0xAF}, {0xB9, 0xBA}, {0xBC, 0xBC}, {0xBE, 0xD6}, {0xD8, 0xDE}, {0xE0, 0xF6},
    {0xF8, 0xFE},
});

// Letters seldom met in real words; in binary mode they betray random bytes.
inline constexpr TCharClass kRareLetters = txtparser_detail::MakeClass({
    {0x8F, 0x8F}, {0x9F, 0x9F}, {0xA3, 0xA3}, {0xAF, 0xAF}, {0xB9, 0xBA}, {0xBF, 0xC0},
    {0xC2, 0xC4}, {0xC7, 0xC7}, {0xCA, 0xCC}, {0xCE, 0xCE}, {0xD0, 0xD2}, {0xD5, 0xD6},
    {0xD8, 0xD8}, {0xDB, 0xDC}, {0xDE, 0xDE}, {0xE3, 0xE4}, {0xE7, 0xE7}, {0xEA, 0xEA},
    {0xEE, 0xEE}, {0xF0, 0xF0}, {0xF5, 0xF5}, {0xFB, 0xFC}, {0xFE, 0xFE},
});

// clang-format on

// Bytes kept by CleanInfoText: A-Z a-z 0-9 and the listed punctuation; every other byte
// becomes a space.
inline constexpr TCharClass kInfoTextChars = txtparser_detail::MakeClass(
    {{0x41, 0x5A}, {0x61, 0x7A}, {0x30, 0x39}}, " \r\n\"_.\\/@!#$%^&*()[]',;{}<>:|?=+-");

// Top-level domains accepted for e-mail addresses: upper case, each with its leading dot and
// followed by ';'. An address is accepted when its tail from the last '.' occurs in it.
inline constexpr std::string_view kMailDomains =
    ".AC;.AD;.AE;.AG;.AI;.AL;.AM;.AN;.AP;.AQ;.AR;.AS;.AT;.AU;.AZ;.BA;.BB;.BE;.BF;.BG;.BH;.BI;"
    ".BIZ;.BM;.BN;.BO;.BR;.BT;.BY;.BZ;.CA;.CC;.CD;.CF;.CG;.CK;.CL;.CM;.CN;.CO;.COM;.CR;.CU;"
    ".CX;.CY;.CZ;.DE;.DJ;.DK;.DO;.DZ;.EC;.EDU;.EE;.EG;.ES;.FI;.FJ;.FK;.FM;.FO;.FR;.GB;.GE;"
    ".GF;.GG;.GH;.GI;.GL;.GM;.GN;.GOV;.GR;.GS;.GT;.GU;.HK;.HM;.HN;.HR;.HU;.CH;.ID;.IE;.IL;"
    ".IM;.IN;.INFO;.INT;.IO;.IR;.IS;.IT;.JE;.JO;.JP;.KE;.KG;.KH;.KR;.KW;.KY;.KZ;.LB;.LC;.LI;"
    ".LK;.LR;.LT;.LU;.LV;.LY;.MC;.MD;.MG;.MH;.MIL;.MK;.MM;.MN;.MO;.MP;.MQ;.MR;.MS;.MT;.MU;"
    ".MW;.MX;.MY;.NA;.NC;.NET;.NF;.NI;.NL;.NO;.NP;.NU;.NZ;.OM;.ORG;.PA;.PE;.PG;.PH;.PK;.QA;"
    ".RE;.RO;.RU;.RW;.SA;.SB;.SE;.SG;.SH;.SI;.SK;.SM;.SN;.SO;.ST;.SU;.SV;.SZ;.TC;.TD;.TF;"
    ".TH;.TJ;.TM;.TN;.TO;.TP;.TR;.TT;.TV;.TW;.TZ;.UA;.UG;.UK;.UM;.US;.UY;.VE;.VG;.VI;.VU;"
    ".WF;.WS;.YT;.YU;.ZA;.ZM;";

// The run settings the tokenizer reads. The indexing driver fills them before each run; the
// initial values are those before any run.
struct TTxtParserSettings {
  int32_t MinWordLen = 3;           // shortest content word
  int32_t MaxWordLen = 20;          // longest content word; longer words are cut
  int32_t MaxWordsCount = 50000;    // counted content words taken from one text
  int64_t MaxReadBytes = 50000;     // bytes read from one file
  int32_t PositionDivisor = 20;     // word ordinal / this = the position given to OnWord
  int32_t DescriptionLimit = 1000;  // characters of a file's description
  bool EXTRACT_EMAILS = true;       // ParseText collects e-mail addresses afterwards
  bool BinaryText = false;          // AcceptWord uses its binary-text mode

  // Recomputes MaxReadBytes (MaxWordLen x MaxWordsCount, never negative) and PositionDivisor
  // (MaxWordsCount / 100, capped at 20, and 1 when below 2) from the word limits.
  void RecomputeLimits();
};

class TTxtParser {
 public:
  // Receives every word (a view into the parsed text, valid during the call) and its position.
  using TWordEvent = std::function<void(std::string_view word, int32_t position)>;
  // Receives a file's description.
  using TTextEvent = std::function<void(std::string_view text)>;

  TTxtParser() = default;

  // Chooses the content parser's mode: with the number filter a word may not begin with a
  // digit; without it decimal numbers such as 3.14 stay one word.
  void SetNumberFilter(bool number_filter);

  // Reads the first MaxReadBytes bytes of the file and decodes UTF-8 or UTF-16 contents into
  // the code page (platform::DecodeContents); when StoreText is set, gives its description
  // to OnText (cleaned for .diz/.nfo/.ion files); then parses the content. An
  // unreadable file gives no description and no words; no exception leaves this method.
  void ParseFile(const std::string& file_name);

  // Content parser: calls OnWord for every word of at least MinWordLen characters (cut to
  // MaxWordLen) with its ordinal / PositionDivisor, up to MaxWordsCount words, then collects
  // e-mail addresses when EXTRACT_EMAILS is set. A text whose last word has no separator
  // after it stops there without collecting addresses. Resets WordCount.
  void ParseText(std::string_view text);

  // Name parser for file names and directory paths: every run up to a name separator is a
  // word, however short; exactly one separator is skipped between words. Resets WordCount.
  void ParseName(std::string_view text);

  // Replaces MailList by the e-mail addresses of the text as ";a;b;...;" (empty when none),
  // each address once, looking only at '@' signs before position 100 x MaxWordsCount.
  void CollectMails(std::string_view text);

  // The word filter: true when the word looks like a real word. `number_filter` chooses the
  // variant (whose count set holds the digits). In BinaryText mode the stricter rules apply
  // and the result updates this parser's reject streak.
  bool AcceptWord(std::string_view word, bool number_filter);

  // The first min(file size, MaxReadBytes) bytes of a regular file, read as raw bytes in one
  // go; empty on any failure (missing, unreadable, not a regular file).
  std::string ReadLimited(const std::string& file_name) const;

  // Cleans a .diz/.nfo/.ion description: bytes outside kInfoTextChars become spaces, runs of
  // underscores, "_ _", "===", "$$$" and "******" are thinned out, the result is cut to 6000.
  static std::string CleanInfoText(std::string_view text);

  // Consecutive words rejected in binary mode (words of 3 or more characters).
  int32_t RejectStreak() const { return reject_streak_; }
  // Starts the binary-mode streak anew, e.g. at the start of a run.
  void ResetRejectStreak() { reject_streak_ = 0; }

  TTxtParserSettings Settings;  // run settings; the driver fills them
  std::string FileName;         // the file last given to ParseFile
  TWordEvent OnWord;            // called for every word; may be empty
  TTextEvent OnText;            // called with a file's description; may be empty
  bool StoreText = false;       // when set, ParseFile produces a description
  int32_t WordCount = 0;        // words counted in the current text; the driver continues it
  std::string MailList;         // addresses of the last CollectMails, ";"-framed, or empty
  // Characters at which a content word may begin; set by SetNumberFilter.
  const TCharClass* WordLetters = &kWordLettersNoDigits;
  bool KeepDecimals = false;  // the decimal rule of the content parser; set by SetNumberFilter

 private:
  bool AcceptBinaryWord(std::string_view word, const TCharClass& set);

  int32_t reject_streak_ = 0;  // words rejected in a row in binary mode
};

}  // namespace varnolis
