/*
 * Checks the text search, its case folding and the search thread on small inputs with known
 * results. Calls to find_in_text are compared through positions, which reduces hits to line,
 * column and offset so that the case tables stay short. The thread tests pass a document or build
 * a folder in a TempDir, start a search, mostly through run, and let collect drain the channel up
 * to the Done event; hit_paths then shows in which order the files' hits arrived. Repaint
 * callbacks run during the search, so what they share with a test is held in shared pointers and
 * atomics.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

#include "notes/search.hpp"
#include "notes/search_fold.hpp"
#include "support/temp_dir.hpp"
#include "utils/utf8.hpp"

namespace velmora::notes::search {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

// The parse result is dereferenced unchecked, so pass only literals that are valid relative paths.
RelPath rp(std::string_view s) { return *RelPath::parse(s); }

struct Pos {
    std::size_t line, column, offset;
    friend bool operator==(const Pos&, const Pos&) = default;
};
// GoogleTest finds this by argument-dependent lookup and prints readable positions when a
// comparison fails, so it must stay in the same namespace as Pos.
std::ostream& operator<<(std::ostream& os, const Pos& p) {
    return os << "(" << p.line << "," << p.column << "," << p.offset << ")";
}

// Keeps the order of the hits, so comparing the result checks order as well as place. Path, length
// and line text are dropped and need their own checks.
std::vector<Pos> positions(const std::vector<SearchHit>& hits) {
    std::vector<Pos> out;
    for (const auto& h : hits) out.push_back({h.line, h.column, h.offset});
    return out;
}

TEST(FindInText, Cases) {
    struct Case {
        const char* name;
        std::string text, query;
        bool ignore_case;
        std::vector<Pos> want;
    };
    // Three bytes in UTF-8 that fold to the single byte "k". In the case that uses it on two
    // lines, the hits are at offsets 1, 4 and 6; counting in folded or original bytes would move
    // the later ones.
    const std::string kelvin = "\u212A";
    // Matches do not overlap: in "aaaa" the search for "aa" goes on at offset 2 after the hit at
    // 0, so offset 1 is not reported. Literals such as "a\xFF" "b" are split because a hex escape
    // swallows every hex digit after it, and "b" is one.
    const Case cases[] = {
        {"no overlap", "aaaa", "aa", false, {{1, 1, 0}, {1, 3, 2}}},
        {"ignore case", "ab Ab aB AB", "AB", true, {{1, 1, 0}, {1, 4, 3}, {1, 7, 6}, {1, 10, 9}}},
        {"case counts", "ab Ab aB AB", "AB", false, {{1, 10, 9}}},
        {"CRLF counts one character each", "ab\r\ncd", "cd", false, {{2, 1, 4}}},
        {"carriage return stays in the line for matching", "ab\r\ncd", "b\r", false, {{1, 2, 1}}},
        {"CJK positions in characters", "中文測試\n第二行測試", "測試", false, {{1, 3, 2}, {2, 4, 8}}},
        {"two-character lower case left alone", "\u0130 i", "i", true, {{1, 3, 2}}},
        {"dotted capital I matches itself", "\u0130 i", "\u0130", true, {{1, 1, 0}}},
        {"sigma", "\u03A3\u03C3\u03C2", "\u03C3", true, {{1, 1, 0}, {1, 2, 1}}},
        {"fold that changes UTF-8 length", "x" + kelvin + "y K\n" + kelvin, "k", true,
         {{1, 2, 1}, {1, 5, 4}, {2, 1, 6}}},
        {"CJK with ignore case", "第一\n會議記錄 Velmora", "記錄 VELMORA", true, {{2, 3, 5}}},
        {"CJK absent", "會議紀錄", "記錄", true, {}},
        {"accented capital", "\u00C9T\u00C9 \u00E9t\u00E9", "\u00C9t\u00E9", true, {{1, 1, 0}, {1, 5, 4}}},
        {"kelvin sign alone matches k", "a\u212A", "K", true, {{1, 2, 1}}},
        {"invalid bytes are replaced first", "a\xFF" "b", "b", false, {{1, 3, 2}}},
        {"replacement character is searchable", "a\xFF" "b", "\uFFFD", false, {{1, 2, 1}}},
        {"replacement with ignore case", "A\xFF" "B", "b", true, {{1, 3, 2}}},
        {"empty query", "abc", "", false, {}},
        {"line feed never matches", "a\nb", "a\nb", false, {}},
        {"no match", "abc", "x", true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SearchHit> hits;
        find_in_text(rp("n.txt"), c.text, c.query, c.ignore_case, hits, MAX_HITS);
        EXPECT_EQ(positions(hits), c.want);
        for (const auto& h : hits) {
            EXPECT_EQ(h.path, rp("n.txt"));
            // The length is in characters too: "記錄 VELMORA" is 10 long, though it takes 14 bytes.
            EXPECT_EQ(h.len, c.query.empty() ? 0 : decode_u32(c.query).size());
        }
    }
}

// Searches the raw bytes and a copy already passed through to_utf8_lossy, and wants the same
// positions from both. Offsets therefore refer to the decoded text: in "Ab\xFF" "AB" the second
// "ab" is at offset 3, although U+FFFD takes three bytes in the copy.
TEST(FindInText, IgnoreCaseOnInvalidUtf8FindsWhatTheDecodedTextHolds) {
    struct Case {
        const char* name;
        std::string text, query;
    };
    const Case cases[] = {
        {"replacement character alone", "a\xFF" "b", "\uFFFD"},
        {"replacement character after a letter", "A\xFF" "b", "a\uFFFD"},
        {"beside CJK", "\xE4\xB8\xAD\xFF\xFE", "\u4E2D\uFFFD"},
        {"truncated sequence", "x\xE4\xB8" "y", "\uFFFDY"},
        {"accented letter", "\xC3\x89\xFF", "\u00E9\uFFFD"},
        {"ASCII needle", "Ab\xFF" "AB", "ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SearchHit> raw, decoded;
        find_in_text(rp("n.txt"), c.text, c.query, true, raw, MAX_HITS);
        find_in_text(rp("n.txt"), utils::to_utf8_lossy(c.text), c.query, true, decoded, MAX_HITS);
        // Without this, two empty results would agree and the case would prove nothing.
        EXPECT_FALSE(decoded.empty());
        EXPECT_EQ(positions(raw), positions(decoded));
    }
}

TEST(FindInText, LineTextAndAppending) {
    std::vector<SearchHit> hits{SearchHit{rp("old.txt"), "x", 1, 1, 0, 1}};
    // The list already holds a hit, which must stay in front because find_in_text appends. Both
    // carriage returns before the line feed are cut from the line text, though a query may still
    // match them.
    find_in_text(rp("n.txt"), "ab\r\r\ncd", "ab", false, hits, MAX_HITS);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].path, rp("old.txt"));
    EXPECT_EQ(hits[1].line_text, "ab");

    // A match at column 280 of a 300-character line: the snippet is cut
    // to 240 characters, the column is not.
    std::string line;
    // Index 279 is column 280. The other characters take three bytes each, so a cut made by bytes
    // would show up in the snippet's length.
    for (int i = 0; i < 300; ++i) line += (i == 279) ? "Z" : "字";
    hits.clear();
    find_in_text(rp("n.txt"), "first\n" + line + "\r\n", "z", true, hits, MAX_HITS);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].column, 280u);
    // "first\n" takes offsets 0 to 5, so the second line starts at 6 and the match is at 285.
    EXPECT_EQ(hits[0].offset, 6u + 279u);
    EXPECT_EQ(decode_u32(hits[0].line_text).size(), SNIPPET_CHARS);
    EXPECT_EQ(hits[0].line_text, line.substr(0, 240 * 3));
}

TEST(FindInText, StopsAtTheLimit) {
    std::vector<SearchHit> hits;
    find_in_text(rp("n.txt"), "a a a a", "a", false, hits, 2);
    EXPECT_EQ(positions(hits), (std::vector<Pos>{{1, 1, 0}, {1, 3, 2}}));
    // The limit is on the size of the list, not on the new hits: with three entries already there
    // and a limit of 3, the next call must add nothing.
    hits.resize(3, hits[0]);
    find_in_text(rp("n.txt"), "a a a a", "a", false, hits, 3);
    EXPECT_EQ(hits.size(), 3u);
}

TEST(SearchFold, OneCharacterToOne) {
    EXPECT_EQ(fold_char(U'A'), U'a');
    EXPECT_EQ(fold_char(U'\u0130'), U'\u0130');  // full mapping is two characters
    EXPECT_EQ(fold_char(U'\u212A'), U'k');
    EXPECT_EQ(fold_char(U'\u03A3'), U'\u03C3');
    EXPECT_EQ(fold_char(U'\U00010400'), U'\U00010428');  // Deseret, outside the BMP
    EXPECT_EQ(fold_char(U'中'), U'中');
    std::string out;
    // The accented capital and its lower case both take two bytes, so folding keeps each character
    // at its byte position and the outcome is Ok.
    EXPECT_EQ(fold_aligned("ABC\u00C9xyz0123456789", out), FoldOutcome::Ok);
    EXPECT_EQ(out, "abc\u00E9xyz0123456789");
    // Three bytes would become one, which would shift all that follows, so this is reported rather
    // than folded. A lone lead byte has an outcome of its own.
    EXPECT_EQ(fold_aligned("\u212A", out), FoldOutcome::LengthChanged);
    EXPECT_EQ(fold_aligned("ab\xC3", out), FoldOutcome::Invalid);
}

// A character is caseless only if it does not fold and nothing else folds into it, which is why
// lower-case letters fail. Such characters can be looked for exactly as they are even when case is
// ignored, and caseless_core picks a stretch of them out of a query.
TEST(SearchFold, CaselessCore) {
    EXPECT_TRUE(is_caseless(U'中'));
    EXPECT_TRUE(is_caseless(U'7'));
    EXPECT_FALSE(is_caseless(U'a'));       // 'A' folds into it
    EXPECT_FALSE(is_caseless(U'k'));       // so does the KELVIN SIGN
    EXPECT_FALSE(is_caseless(U'\u00E5'));  // and the ANGSTROM SIGN, via U+00C5
    EXPECT_FALSE(is_caseless(U'\U00010428'));
    // The spaces count as caseless and stay with the CJK characters; the letters on both sides end
    // the stretch. In the next line each character has case, so nothing is left.
    EXPECT_EQ(caseless_core("velmora 筆記本 x"), " 筆記本 ");
    EXPECT_EQ(caseless_core("\u00E9t\u00E9"), "");
}

TEST(SearchFold, AsciiIcaseContains) {
    // The needle starts at offset 40 and ends at 46. Keeping only the first 46 bytes, as one case
    // does, leaves out offset 46 and with it the final letter.
    const std::string long_text = std::string(40, '.') + "QuIxOtE" + std::string(40, '.');
    struct Case {
        std::string hay, needle;
        bool want;
    };
    // "@[" and "`{" differ by just the 0x20 bit, as upper and lower case do, so folding by setting
    // that bit on all bytes would match them wrongly. The runs of filler place the match or near
    // match at offsets 15, 31 and 33, and the run of "a" offers many false starts for "a-b".
    const Case cases[] = {
        {"", "", true},
        {"abc", "", true},
        {"ab", "abc", false},
        {"ABC", "abc", true},
        {long_text, "quixote", true},
        {long_text, "quixotf", false},
        {long_text.substr(0, 46), "quixote", false},  // cut before the last letter
        {std::string(15, 'x') + "@[", "`{", false},   // 0x20 only folds letters
        {std::string(31, 'z') + "Q", "q", true},      // in the tail
        {std::string(33, 'a') + "a-b", "a-b", true},
    };
    for (const auto& c : cases) EXPECT_EQ(ascii_icase_contains(c.hay, c.needle), c.want) << c.hay << " / " << c.needle;
}

// ---- the search thread --------------------------------------------------

struct Outcome {
    // Hits of all batches joined in order of arrival; batch_sizes keeps the borders that joining
    // loses.
    std::vector<SearchHit> hits;
    std::vector<std::size_t> batch_sizes;
    std::optional<SearchEvent::Done> done;
    int events_after_done = 0;
};

// Reads events until Done, checking that each carries the id of this search, then goes on until a
// wait brings nothing, so that events wrongly sent after Done are counted. If no Done comes, done
// stays empty, which is why callers assert it before looking inside.
Outcome collect(utils::Receiver<SearchEvent>& rx, std::uint64_t id) {
    Outcome out;
    while (!out.done) {
        // A bounded wait turns a search that never ends into a failure instead of a hung test.
        auto ev = rx.recv_for(std::chrono::seconds(60));
        if (!ev) {
            // ASSERT macros can't be used in a function that returns a value, so the failure is
            // added and the function returns by itself.
            ADD_FAILURE() << "no Done event";
            return out;
        }
        if (auto* h = std::get_if<SearchEvent::Hits>(&ev->value)) {
            EXPECT_EQ(h->id, id);
            out.batch_sizes.push_back(h->hits.size());
            out.hits.insert(out.hits.end(), h->hits.begin(), h->hits.end());
        } else {
            out.done = std::get<SearchEvent::Done>(ev->value);
            EXPECT_EQ(out.done->id, id);
        }
    }
    while (rx.recv_for(std::chrono::milliseconds(50))) ++out.events_after_done;
    return out;
}

// The handle from spawn_search is dropped at once, yet callers expect cancelled to be false:
// letting go of a handle must not cancel its search.
Outcome run(SearchScope scope, std::string query, bool ignore_case, RepaintFn repaint = [] {}) {
    auto [tx, rx] = utils::channel<SearchEvent>();
    spawn_search(42, std::move(scope), std::move(query), ignore_case, std::move(tx), std::move(repaint));
    return collect(rx, 42);
}

// Joins only neighbouring hits of the same path. If a file's hits were split by another file's,
// its path would appear twice and the comparison would fail.
std::vector<std::string> hit_paths(const Outcome& o) {
    std::vector<std::string> out;
    for (const auto& h : o.hits)
        if (out.empty() || out.back() != h.path.str()) out.push_back(h.path.str());
    return out;
}

// A file of `size` bytes: the head, then no NUL up to SNIFF_BYTES, then
// zeros (sparse, so large files cost no disk).
void write_sized(const fs::path& p, std::string_view head, std::size_t size) {
    // The size must be larger than the head plus SNIFF_BYTES, or truncate would cut into the text
    // instead of adding zeros after it.
    write_file(p, std::string(head) + std::string(SNIFF_BYTES, 'x'));
    // A failed ASSERT leaves this helper only; the calling test runs on.
    ASSERT_EQ(::truncate(p.c_str(), static_cast<off_t>(size)), 0);
}

TEST(SearchThread, EmptyQuerySendsOnlyDone) {
    auto o = run(SearchScope{SearchScope::File{rp("a.txt"), "abc"}}, "", true);
    ASSERT_TRUE(o.done);
    EXPECT_TRUE(o.batch_sizes.empty());
    EXPECT_EQ(o.done->total, 0u);
    EXPECT_EQ(o.events_after_done, 0);
}

TEST(SearchThread, SingleDocument) {
    auto counter = std::make_shared<std::atomic<int>>(0);
    // Three matches on two lines, sent as one batch. The callback holds a share of the counter, so
    // the counter lives as long as the search may still call it.
    auto o = run(SearchScope{SearchScope::File{rp("a.txt"), "x\nxx"}}, "X", true, [counter] { ++*counter; });
    ASSERT_TRUE(o.done);
    EXPECT_EQ(o.batch_sizes, std::vector<std::size_t>{3});
    EXPECT_EQ(o.done->total, 3u);
    EXPECT_EQ(o.done->files, 1u);
    EXPECT_FALSE(o.done->cancelled);
    EXPECT_FALSE(o.done->truncated);
    // One repaint for the batch and one for the end.
    EXPECT_EQ(counter->load(), 2);
}

TEST(SearchThread, FolderWalkSkipsWhatItMust) {
    TempDir dir;
    const fs::path root = dir / "notes";
    write_file(root / "a.txt", "needle");
    write_file(root / "B/x.txt", "\xEF\xBB\xBFneedle here");  // BOM is not a character
    write_file(root / "B/sub/deep.md", "NEEDLE");
    write_file(root / ".git/config", "needle");
    write_file(root / "~$tmp/notes.txt", "needle");
    write_file(root / "report.PDF", "needle");
    write_file(root / ".hidden.txt", "needle");
    // The size limit is inclusive: a file of exactly MAX_FILE_BYTES is searched, one byte more and
    // it is skipped.
    write_sized(root / "exact.txt", "needle", MAX_FILE_BYTES);
    write_sized(root / "over.txt", "needle", MAX_FILE_BYTES + 1);
    // "needle" replaces the first six of 8191 characters, so the NUL lands at index 8191, the last
    // byte looked at when sniffing for binary files, and the file is skipped. In the next file it
    // lands at 8192, just past that range, and the file is searched.
    std::string nul_at_8191(8191, 'x');
    write_file(root / "nul8191.txt", "needle" + nul_at_8191.substr(6) + std::string(1, '\0'));
    std::string nul_at_8192(8192, 'x');
    write_file(root / "nul8192.txt", "needle" + nul_at_8192.substr(6) + std::string(1, '\0'));
    write_file(dir / "outside.txt", "needle");
    fs::create_symlink(dir / "outside.txt", root / "link.txt");
    fs::create_directory_symlink(root / "B", root / "linkdir");

    auto o = run(SearchScope{SearchScope::Folder{root, {}}}, "needle", true);
    ASSERT_TRUE(o.done);
    // Byte order puts capitals first, so folder "B" comes before "a.txt".
    EXPECT_EQ(hit_paths(o), (std::vector<std::string>{"B/sub/deep.md", "B/x.txt", "a.txt", "exact.txt",
                                                      "nul8192.txt"}));
    EXPECT_EQ(o.done->files, 5u);
    EXPECT_EQ(o.done->total, 5u);
    EXPECT_FALSE(o.done->cancelled);
    EXPECT_FALSE(o.done->truncated);
    for (const auto& h : o.hits)
        if (h.path.str() == "B/x.txt") {
            // Counted as a character, the byte order mark would have pushed this match to offset
            // 1.
            EXPECT_EQ(h.offset, 0u);
        }
}

TEST(SearchThread, OpenDocumentsReplaceTheirFilesAndUnsavedOnesComeLast) {
    TempDir dir;
    const fs::path root = dir / "notes";
    write_file(root / "a.txt", "needle on disk");
    write_file(root / "b.txt", "nothing on disk");
    // "b.txt" has no match on disk, so a hit there can only come from the open text. "A.txt"
    // matches no file, since keys are case-sensitive, and so comes after the walk although it
    // would sort before "a.txt".
    std::map<RelPath, std::string> open_docs{
        {rp("b.txt"), "edited needle"},
        {rp("A.txt"), "not the same key as a.txt: needle"},
        {rp("new/unsaved.txt"), "needle needle"},
    };
    auto o = run(SearchScope{SearchScope::Folder{root, open_docs}}, "needle", false);
    ASSERT_TRUE(o.done);
    EXPECT_EQ(hit_paths(o), (std::vector<std::string>{"a.txt", "b.txt", "A.txt", "new/unsaved.txt"}));
    EXPECT_EQ(o.hits[1].line_text, "edited needle");
    EXPECT_EQ(o.done->total, 5u);
    // Only the two files met in the walk are counted; the unsaved documents add three hits but no
    // files.
    EXPECT_EQ(o.done->files, 2u);
}

TEST(SearchThread, StopsAtTheHitCap) {
    TempDir dir;
    const fs::path root = dir / "notes";
    std::string many;
    for (int i = 0; i < 4000; ++i) many += "hit\n";
    for (const char* n : {"1.txt", "2.txt", "3.txt", "4.txt"}) write_file(root / n, many);
    // Would come after the walk, so its absence from the results shows that the cap also stops the
    // search of unsaved documents.
    std::map<RelPath, std::string> open_docs{{rp("zz-unsaved.txt"), "hit"}};
    auto o = run(SearchScope{SearchScope::Folder{root, open_docs}}, "hit", false);
    ASSERT_TRUE(o.done);
    EXPECT_EQ(o.hits.size(), MAX_HITS);
    EXPECT_EQ(o.done->total, MAX_HITS);
    EXPECT_TRUE(o.done->truncated);
    EXPECT_EQ(o.done->files, 3u);  // the walk stopped there
    EXPECT_EQ(hit_paths(o), (std::vector<std::string>{"1.txt", "2.txt", "3.txt"}));
    // BATCH_HITS is a threshold, not a fixed size: hits gather file by file until there are
    // enough, so a batch can be much larger. A last batch can be smaller, as in SingleDocument;
    // here the third file's share up to the cap is large enough.
    for (std::size_t s : o.batch_sizes) EXPECT_GE(s, BATCH_HITS);
}

TEST(SearchThread, CancelTakesEffectWithinOneFile) {
    TempDir dir;
    const fs::path root = dir / "notes";
    std::string hits250;
    // 250 hits exceed BATCH_HITS, so the first file fills a batch by itself and sets off a repaint
    // before the second is searched.
    for (int i = 0; i < 250; ++i) hits250 += "term ";
    for (const char* n : {"a.txt", "b.txt", "c.txt", "d.txt"}) write_file(root / n, hits250);

    // The first repaint comes right after the first file's batch is sent;
    // cancelling there must stop the walk before the next file.
    auto handle = std::make_shared<std::optional<SearchHandle>>();
    // The callback needs the handle that spawn_search has yet to return, and may run before it is
    // stored. It spins on this flag until then, so it can't read the optional while it is empty or
    // being written.
    auto ready = std::make_shared<std::atomic<bool>>(false);
    auto [tx, rx] = utils::channel<SearchEvent>();
    *handle = spawn_search(7, SearchScope{SearchScope::Folder{root, {}}}, "term", false, tx, [handle, ready] {
        while (!ready->load()) std::this_thread::yield();
        (*handle)->request_cancel();
    });
    // Must follow the assignment above; setting it earlier would let the callback use a handle
    // that isn't there yet.
    ready->store(true);
    auto o = collect(rx, 7);
    ASSERT_TRUE(o.done);
    EXPECT_TRUE(o.done->cancelled);
    // The file already searched still counts in full, with its 250 hits, though the search was
    // cancelled.
    EXPECT_EQ(o.done->files, 1u);
    EXPECT_EQ(o.done->total, 250u);
    EXPECT_EQ(o.hits.size(), 250u);
    EXPECT_EQ(hit_paths(o), std::vector<std::string>{"a.txt"});
}

TEST(SearchThread, SendsToAGoneReceiverWithoutHarm) {
    TempDir dir;
    write_file(dir / "notes/a.txt", "x");
    auto done = std::make_shared<std::atomic<int>>(0);
    // The receiver is moved into an inner scope and destroyed there, before the search starts, so
    // each send finds nobody listening.
    auto [tx, rx] = utils::channel<SearchEvent>();
    { auto drop = std::move(rx); }
    spawn_search(1, SearchScope{SearchScope::Folder{dir / "notes", {}}}, "x", false, tx, [done] { ++*done; });
    // With no receiver there is no Done to wait for, so the repaint count is polled instead, for
    // about six seconds at most.
    for (int i = 0; i < 600 && done->load() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(done->load(), 2);  // the batch and the end, both still reached
}

}  // namespace
}  // namespace velmora::notes::search
