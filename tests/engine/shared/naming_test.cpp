/*
 * Checks how a download gets its file name, first step by step and then as a whole. Tables of
 * named cases feed parameterised tests for reading the Content-Disposition header, decoding
 * percent escapes, taking the last segment of a URL path, and cleaning and shortening the result.
 * The last table runs choose_download_name, which tries the header, then the URL, then falls back
 * to "download.bin", and cleans what it finds. The shared strings and tables are globals that are
 * initialised from top to bottom, so a string must stay above the tables built from it.
 */
#include "engine/shared/naming.hpp"
#include "engine/shared/utf8.hpp"

#include <gtest/gtest.h>

namespace velmor::engine {
namespace {

// Three characters of two bytes each, so byte lengths and character counts differ in the cases
// that use it.
const std::string arabic_file = "\xD9\x85\xD9\x84\xD9\x81"; // ملف
// The same six bytes as percent escapes.
const std::string encoded_arabic_file = "%D9%85%D9%84%D9%81";
// U+FFFD in UTF-8, which stands in the results where the input bytes were not valid UTF-8.
const std::string replacement = "\xEF\xBF\xBD";

// Result is std::string for functions that always give text, and an optional where having no name
// differs from having an empty one.
template <typename Result> struct TextCase {
    // Becomes part of the test's name, so it must be unique within its table and hold just
    // letters, digits or underscores.
    const char* name;
    std::string input;
    Result expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// raw bytes of the object.
template <typename Result> void PrintTo(const TextCase<Result>& c, std::ostream* out) {
    *out << c.name;
}

auto case_name = [](const auto& info) { return std::string(info.param.name); };

using DispositionCase = TextCase<std::optional<std::string>>;

// An extended name (filename*) beats a plain one wherever it stands, and its escapes are decoded
// as UTF-8 whatever charset it declares: %E9 from iso-8859-1 becomes U+FFFD. Plain names keep
// their escapes and backslashes. An empty extended name gives an empty string but an empty plain
// one gives nullopt, and choose_download_name depends on that difference. The header is split at
// semicolons before quotes are looked at, so "a;b.zip" yields a.
const DispositionCase disposition_cases[] = {
    {"ExtendedUtf8Name", "attachment; filename*=UTF-8''" + encoded_arabic_file + ".zip",
     arabic_file + ".zip"},
    {"ExtendedWinsOverAnEarlierPlainName",
     "attachment; filename=\"x.zip\"; filename*=UTF-8''" + encoded_arabic_file + ".zip",
     arabic_file + ".zip"},
    {"ExtendedCharsetIsIgnored", "attachment; filename*=iso-8859-1'en'%E9t%C3%A9.txt",
     replacement + "t\xC3\xA9.txt"},
    {"ExtendedWithoutCharsetFields", "attachment; filename*=\"x%20y.zip\"", "x y.zip"},
    {"ExtendedEmpty", "attachment; filename*=", ""},
    {"SemicolonInsideQuotesSplits", "attachment; filename=\"a;b.zip\"", "a"},
    {"PlainEmptyGivesNothing", "attachment; filename=\"\"", std::nullopt},
    {"PlainNotDecodedNorUnescaped", "attachment; filename=\"a%20b\\\"c.txt\"", "a%20b\\\"c.txt"},
    {"UpperCaseNameNotRecognised", "inline; FILENAME=x.zip", std::nullopt},
    {"NoFileName", "attachment", std::nullopt},
    {"NoSpaceAndTabs", "attachment;\tfilename=t.bin\t", "t.bin"},
    {"FirstPlainNameWins", "filename=a.bin; filename=b.bin", "a.bin"},
};

class ContentDisposition : public ::testing::TestWithParam<DispositionCase> {};

TEST_P(ContentDisposition, GivesTheName) {
    EXPECT_EQ(content_disposition_filename(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ContentDisposition, ::testing::ValuesIn(disposition_cases),
                         case_name);

using DecodeCase = TextCase<std::string>;

// An escape needs two hex digits, otherwise its percent sign stays as text and reading goes on at
// the next character: in %%41 the first sign stays and %41 becomes A. Repair comes after decoding,
// with one U+FFFD for a sequence cut short (%E2%82) but three for the encoded surrogate, whose
// bytes are each invalid.
const DecodeCase decode_cases[] = {
    {"Letters", "%41%62", "Ab"},
    {"LowerCaseHex", "%e2%82%ac", "\xE2\x82\xAC"},
    {"PlusStays", "a+b", "a+b"},
    {"ShortEscapeKept", "a%2", "a%2"},
    {"LoneEscapeKept", "100%", "100%"},
    {"NonHexKept", "%zz%4", "%zz%4"},
    {"PercentBeforeEscape", "%%41", "%A"},
    {"InvalidByteReplaced", "a%FFb", "a" + replacement + "b"},
    {"TruncatedSequenceReplacedOnce", "%E2%82.", replacement + "."},
    {"EncodedSurrogateReplaced", "%ED%A0%80", replacement + replacement + replacement},
};

class PercentDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(PercentDecode, DecodesEscapesAndRepairsUtf8) {
    EXPECT_EQ(percent_decode(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, PercentDecode, ::testing::ValuesIn(decode_cases), case_name);

using UrlPathCase = TextCase<std::optional<std::string>>;

// A path that ends in a slash has no last segment to offer and gives nullopt, while a path without
// a slash is taken whole. A plus sign is not turned into a space.
const UrlPathCase url_path_cases[] = {
    {"Decoded", "/files/report%202024.pdf", "report 2024.pdf"},
    {"EndsWithSlash", "/files/", std::nullopt},
    {"Root", "/", std::nullopt},
    {"Empty", "", std::nullopt},
    {"NoSlash", "name.txt", "name.txt"},
    {"ShortEscape", "/a%2", "a%2"},
    {"Plus", "/a+b", "a+b"},
};

class NameFromUrlPath : public ::testing::TestWithParam<UrlPathCase> {};

TEST_P(NameFromUrlPath, TakesTheLastSegment) {
    EXPECT_EQ(name_from_url_path(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, NameFromUrlPath, ::testing::ValuesIn(url_path_cases), case_name);

using SanitizeCase = TextCase<std::string>;

// Forbidden and control characters become underscores first, then white space is trimmed from both
// ends, then dots from the end. The order shows in the results: a tab between spaces is already an
// underscore when trimming starts, and "a. ." keeps its space because white space is not trimmed
// again after the dot goes. If nothing is left, the name is "download.bin". Some literals are
// split because a hex escape would otherwise swallow a following letter such as c or d.
const SanitizeCase sanitize_cases[] = {
    {"ForbiddenAndEnds", " a:b?.txt. ", "a_b_.txt"},
    {"EveryForbiddenCharacter", "<>:\"/\\|?*", "_________"},
    {"ControlCharacters",
     "a\tb\x7F"
     "c\xC2\x85"
     "d\xC2\x9F"
     "e\x01",
     "a_b_c_d_e_"},
    {"OnlyDots", "...", "download.bin"},
    {"SpaceBeforeLastDotStays", "a. .", "a. "},
    {"Empty", "", "download.bin"},
    {"UnicodeWhiteSpaceTrimmed", "\xC2\xA0x y\xE3\x80\x80", "x y"},
    {"TabInsideWhiteSpaceIsReplaced", " \t ", "_"},
    {"ArabicKept", arabic_file + ".zip", arabic_file + ".zip"},
    {"HiddenKept", ".hidden", ".hidden"},
    {"ReservedWindowsNameKept", "CON", "CON"},
    {"InvalidUtf8Replaced",
     "a\xFF"
     "b",
     "a" + replacement + "b"},
    {"ParentFolderBecomesFallback", "..", "download.bin"},
    {"CurrentFolderBecomesFallback", ".", "download.bin"},
    {"UnixTraversalStaysOneName", "../../etc/passwd", ".._.._etc_passwd"},
    {"WindowsTraversalStaysOneName", "..\\..\\win.ini", ".._.._win.ini"},
    {"AbsolutePathStaysOneName", "/etc/passwd", "_etc_passwd"},
    {"DriveStaysOneName", "C:\\x", "C__x"},
};

class SanitizeFileName : public ::testing::TestWithParam<SanitizeCase> {};

TEST_P(SanitizeFileName, CleansTheName) {
    EXPECT_EQ(sanitize_file_name(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, SanitizeFileName, ::testing::ValuesIn(sanitize_cases), case_name);

// Gives an empty string when times is zero or less.
std::string repeated(const std::string& text, int times) {
    std::string result;
    for (int index = 0; index < times; ++index) {
        result += text;
    }
    return result;
}

// Room left for " (n)" with any 64-bit n and for ".vlm.tmp" within 255 bytes.
constexpr std::size_t longest_name = 255 - 23 - 8;

// The limit is 224 bytes, not characters, and a normal extension survives the cut. With ".mp4" 220
// bytes remain: 36 copies of the six-byte word make 216, and two more letters fill the last four.
// In CutEndIsTidied the cut at 224 leaves 223 letters and a space, so trimming has to happen again
// after the cut.
const SanitizeCase long_name_cases[] = {
    {"KeepsTheExtension", repeated("a", 300) + ".zip", repeated("a", longest_name - 4) + ".zip"},
    {"CutsAtACharacterBoundary", repeated(arabic_file, 60) + ".mp4",
     repeated(arabic_file, 36) + "\xD9\x85\xD9\x84" + ".mp4"},
    {"WithoutExtension", repeated("b", 300), repeated("b", longest_name)},
    {"OverlongExtensionIsCutLikeTheRest", "x." + repeated("y", 300),
     "x." + repeated("y", longest_name - 2)},
    {"CutEndIsTidied", repeated("a", longest_name - 1) + "  " + repeated("c", 50),
     repeated("a", longest_name - 1)},
    {"LongestAllowedIsKept", repeated("d", longest_name - 4) + ".iso",
     repeated("d", longest_name - 4) + ".iso"},
};

class LongFileName : public ::testing::TestWithParam<SanitizeCase> {};

TEST_P(LongFileName, IsShortenedToFitWithNumberAndCompanionSuffix) {
    const std::string name = sanitize_file_name(GetParam().input);
    EXPECT_EQ(name, GetParam().expected);
    EXPECT_LE(name.size(), longest_name);
    // A cut in the middle of a character would fail here even if the length fits.
    EXPECT_TRUE(utf8::is_valid(name));
}

INSTANTIATE_TEST_SUITE_P(Cases, LongFileName, ::testing::ValuesIn(long_name_cases), case_name);

// Has two inputs, so it cannot use TextCase; nullopt in content_disposition means that the server
// sent no such header.
struct ChoiceCase {
    const char* name;
    std::optional<std::string> content_disposition;
    std::string url;
    std::string expected;
};

void PrintTo(const ChoiceCase& c, std::ostream* out) {
    *out << c.name;
}

// A header with raw non-ASCII bytes or a delete character is ignored as a whole, so the URL
// decides, while a tab is accepted. An extended name that is empty still counts as found and leads
// to the fallback, not to the URL. The URL path is split before its escapes are decoded:
// ..%2F..%2Fsecret is one segment, and its decoded slashes then become underscores.
const ChoiceCase choice_cases[] = {
    {"DispositionFirst", "attachment; filename*=UTF-8''" + encoded_arabic_file + ".zip",
     "http://127.0.0.1/x.bin", arabic_file + ".zip"},
    {"UrlPathWithoutQueryOrFragment", std::nullopt,
     "http://127.0.0.1:8080/files/report%202024.pdf?name=other.exe#part/x.txt", "report 2024.pdf"},
    {"FolderUrl", std::nullopt, "https://127.0.0.1/files/", "download.bin"},
    {"NoPath", std::nullopt, "http://127.0.0.1", "download.bin"},
    {"UnparsableUrl", std::nullopt, "not a url", "download.bin"},
    {"EmptyExtendedNameDoesNotFallToUrl", "attachment; filename*=", "http://127.0.0.1/a.iso",
     "download.bin"},
    {"EmptyPlainNameFallsToUrl", "attachment; filename=\"\"", "http://127.0.0.1/a.iso", "a.iso"},
    {"DispositionWithoutNameFallsToUrl", "inline", "http://127.0.0.1/a.iso", "a.iso"},
    {"RawUtf8DispositionIgnored", "attachment; filename=\"" + arabic_file + ".zip\"",
     "http://127.0.0.1/a.iso", "a.iso"},
    {"DispositionWithDeleteIgnored", "attachment; filename=\"x\x7Fy\"", "http://127.0.0.1/a.iso",
     "a.iso"},
    {"DispositionWithTabAccepted", "attachment;\tfilename=t.bin", "http://127.0.0.1/a.iso",
     "t.bin"},
    {"NameIsSanitised", "attachment; filename=\" a:b?.txt. \"", "http://127.0.0.1/a.iso",
     "a_b_.txt"},
    {"DispositionTraversal", "attachment; filename=\"../../etc/passwd\"", "http://127.0.0.1/a",
     ".._.._etc_passwd"},
    {"EncodedDispositionTraversal", "attachment; filename*=UTF-8''..%2F..%2Fetc%2Fpasswd",
     "http://127.0.0.1/a", ".._.._etc_passwd"},
    {"DispositionParentFolder", "attachment; filename=..", "http://127.0.0.1/a", "download.bin"},
    {"UrlDotSegmentsResolved", std::nullopt, "http://127.0.0.1/a/b/../../c.txt", "c.txt"},
    {"UrlEncodedTraversal", std::nullopt, "http://127.0.0.1/a/..%2F..%2Fsecret", ".._.._secret"},
    {"UrlEncodedParentFolder", std::nullopt, "http://127.0.0.1/a/%2E%2E", "download.bin"},
    {"UrlBackslashTraversal", std::nullopt, "http://127.0.0.1/a/..%5C..%5Cwin.ini",
     ".._.._win.ini"},
};

class ChooseDownloadName : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ChooseDownloadName, FollowsDispositionThenUrlThenFallback) {
    const ChoiceCase& c = GetParam();
    // The view points into the test parameter, which outlives the call.
    const auto disposition = c.content_disposition
                                 ? std::optional<std::string_view>(*c.content_disposition)
                                 : std::nullopt;
    EXPECT_EQ(choose_download_name(disposition, c.url), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ChooseDownloadName, ::testing::ValuesIn(choice_cases), case_name);

} // namespace
} // namespace velmor::engine
