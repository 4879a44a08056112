// The walk of the catalogue reply into real store files: every record kind written
// byte for byte, updates that keep the store's own fields, the byte-exact walk, and
// the records that are not stored.
#include "catalogue/reply_reader.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>

#include "catalogue/test_support.h"
#include "common/testing.h"
#include "layouts/cliente.h"
#include "layouts/produto.h"
#include "layouts/tabencm.h"
#include "common/zoned.h"

namespace qir::catalogue {
using namespace layouts;
namespace {

using namespace testing;

// A body of `n` bytes, each a printable character that depends on its place and `seed`.
std::string pattern(std::size_t n, int seed) {
  // Each byte is 33 plus (i*7 + seed) mod 94, so every byte falls in 33..126 and adjacent bytes
  // always differ by 7 mod 94. For example, i=1 with seed 0 gives 40, '('. Because neighbouring
  // bytes differ, a range taken from the wrong body offset shows up as a mismatch.
  std::string body(n, ' ');
  for (std::size_t i = 0; i < n; ++i) body[i] = static_cast<char>(33 + (i * 7 + static_cast<std::size_t>(seed)) % 94);
  return body;
}

// What a record holds after an import, as the record layouts say it, range by range.
struct Row { std::size_t rec, body, len; };            // record bytes from body bytes
// Fixed ranges are applied after the rows, so a constant wins over any body bytes copied to the
// same place.
struct Fixed { std::size_t rec; std::string bytes; };  // record bytes set to a constant
// Copies are applied last and read the record as already rewritten, so a copy of record bytes 1-6
// sees the imported code. With `digit`, the last copied byte is passed through plain_digit.
struct Copy { std::size_t rec, from, len; bool digit; };  // record bytes copied within the record
// One record kind's expected import, with all record and body positions 1-based as in the record
// layouts.
struct Expectation {
  std::string tag;
  std::size_t body_length;
  // Written into the generated body before the walk, at body[pos - 1]. For example, {7, 'J'} makes
  // body byte 7 a 'J'.
  std::map<std::size_t, char> body_bytes;  // body bytes the fixture chooses (person type)
  // Each row replaces record bytes rec..rec+len-1 with body bytes body..body+len-1. For example,
  // PRODUTO {89, 165, 3} puts body bytes 165-167 at record bytes 89-91.
  std::vector<Row> rows;
  std::vector<Fixed> fixed;
  std::vector<Copy> copies;
};

// 28 bytes: two blanks, five zeros, a blank and twenty zeros. Thirty of them at TABENCM record
// byte 46 fill 840 bytes, through byte 885, so the first value row starts at 886.
const std::string kFreeEntry = "  00000 00000000000000000000";

// Concatenates `n` copies of `s`; when `n` is 0 the result is empty.
std::string repeat(const std::string& s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// The expected layout of every record kind the reply can carry, except the "TABENCU" state
// entries, which have their own tests below.
std::vector<Expectation> expectations() {
  // Blank runs of 9, 12 and 20 bytes, used as Fixed constants in the customer and supplier
  // records.
  const std::string b9(9, ' '), b12(12, ' '), b20(20, ' ');
  std::vector<Expectation> list = {
      {"PRODUTO", 336, {},
       {{1, 1, 6},     {7, 7, 18},    {25, 25, 18},  {43, 43, 40},  {89, 165, 3},  {98, 83, 40},  {138, 123, 40},
        {178, 163, 2}, {180, 168, 3}, {183, 171, 3}, {186, 174, 3}, {193, 177, 7}, {200, 185, 4}, {204, 189, 7},
        {211, 197, 4}, {299, 201, 1}, {300, 202, 1}, {316, 206, 2}, {318, 209, 2}, {320, 203, 1}, {321, 204, 2},
        {332, 216, 2}, {334, 219, 2}, {338, 221, 2}, {340, 226, 8}, {348, 234, 2}, {360, 236, 7}, {367, 244, 2},
        {379, 246, 7}, {386, 254, 2}, {398, 266, 7}, {405, 274, 2}, {417, 256, 7}, {424, 264, 2}, {442, 307, 7},
        {449, 315, 2}, {467, 317, 7}, {474, 325, 2}, {492, 327, 7}, {499, 335, 2}, {517, 276, 7}, {524, 284, 3},
        {528, 287, 7}, {535, 295, 3}, {611, 298, 1}, {679, 299, 1}, {680, 300, 7}, {687, 223, 3}, {753, 211, 2},
        {755, 214, 2}},
       {{191, "3"}, {192, "2"}, {215, "00000010000"}, {369, "00"}, {388, "00"}, {407, "00"}, {426, "00"},
        {451, "00"}, {476, "00"}, {501, "00"}, {527, "0"}, {538, "0"}},
       {{83, 1, 6, true}, {92, 1, 6, true}, {320, 320, 1, true}}},
      {"CLIENTE", 615, {{7, 'J'}},
       {{1, 1, 6},      {7, 8, 14},      {30, 130, 20},   {56, 90, 40},    {122, 7, 1},     {123, 8, 14},
        {137, 26, 11},  {148, 40, 20},   {168, 60, 15},   {205, 150, 35},  {240, 185, 5},   {245, 190, 10},
        {255, 200, 25}, {280, 225, 25},  {305, 250, 2},   {307, 252, 5},   {312, 258, 3},   {425, 268, 30},
        {455, 298, 4},  {459, 261, 7},   {748, 302, 35},  {783, 337, 5},   {788, 342, 10},  {798, 352, 25},
        {823, 377, 25}, {848, 402, 2},   {850, 404, 5},   {855, 410, 3},   {968, 420, 14},  {1030, 413, 7},
        {1037, 598, 3}, {1043, 601, 3},  {1070, 604, 1},  {1071, 607, 1},  {1072, 606, 1},  {1325, 548, 50},
        {1375, 438, 20}, {1410, 458, 20}, {1430, 498, 50}, {1515, 478, 20}, {2010, 605, 1}},
       {{21, b9}, {96, b20}, {183, "  "}},
       {{50, 1, 6, true},    {116, 1, 6, true},   {1064, 1, 6, true},  {466, 205, 35, false},
        {501, 240, 5, true}, {506, 245, 10, false}, {516, 255, 25, false}, {541, 280, 25, false},
        {566, 305, 2, false}, {568, 307, 8, true},  {576, 315, 110, false}, {686, 123, 14, false},
        {700, 137, 11, true}, {711, 148, 20, false}, {731, 168, 17, false}}},
      {"FORNECE", 478, {{7, 'F'}},
       {{1, 1, 6},      {7, 26, 11},     {30, 130, 20},   {56, 90, 40},    {122, 7, 1},     {123, 8, 14},
        {137, 26, 11},  {148, 40, 20},   {168, 60, 15},   {185, 150, 35},  {220, 185, 5},   {225, 190, 10},
        {235, 200, 25}, {260, 225, 25},  {285, 250, 2},   {287, 252, 5},   {292, 258, 3},   {295, 302, 20},
        {315, 322, 20}, {335, 342, 20},  {355, 362, 50},  {405, 268, 30},  {435, 298, 4},   {439, 261, 7},
        {446, 462, 3},  {452, 465, 3},   {458, 470, 1},   {459, 469, 1},   {497, 468, 1},   {711, 412, 50}},
       {{18, b12}, {96, b20}, {183, "  "}},
       {{50, 1, 6, true}, {116, 1, 6, true}}},
      {"TABECFO", 54, {},
       {{1, 1, 4}, {5, 5, 2}, {7, 8, 35}, {52, 43, 1}, {53, 44, 1}, {58, 45, 1}, {59, 46, 1}, {63, 47, 3},
        {80, 50, 2}, {228, 52, 2}, {233, 54, 1}},
       {}, {}},
      {"TABENCM", 72, {},
       {{1, 1, 8}, {9, 9, 2}, {11, 11, 35}, {886, 46, 2}, {888, 49, 2}, {890, 51, 2}, {892, 54, 2},
        {894, 56, 2}, {896, 59, 2}, {898, 61, 2}, {900, 64, 2}, {902, 66, 7}},
       {{46, repeat(kFreeEntry, 30)}}, {}},
  };
  // All six code tables share one shape. Record bytes 1-3 hold the code, 4-28 the description, and
  // 29-31 hold body bytes 1-3 again. Body byte 29 is the dropped byte and lands nowhere.
  for (const char* table : {"TABEMAR", "TABEGRU", "TABECLA", "TABECCU", "TABERAM", "TABEZON"})
    list.push_back({table, 29, {}, {{1, 1, 3}, {4, 4, 25}, {29, 1, 3}}, {}, {}});
  return list;
}

// Looks up the store file of `tag` through record_kinds(), the same table walk_reply matches tags
// against. An unknown tag throws, so a misspelt tag fails the test instead of passing silently.
const Layout& layout_for(std::string_view tag) {
  for (const RecordKind& k : record_kinds())
    if (k.tag == tag) return layout_of(k.file);
  throw std::runtime_error("no layout");
}

// Key bytes are laid over the body last, so a key wins over a fixture-chosen byte at the same
// position. An empty key leaves the pattern and the chosen bytes as they are.
std::string body_for(const Expectation& e, int seed, std::string_view key = {}) {
  std::string body = pattern(e.body_length, seed);
  for (auto [pos, c] : e.body_bytes) body[pos - 1] = c;
  body.replace(0, key.size(), key);
  return body;
}

// `base` with the expectation's rows, constants and copies applied.
std::string expected(const Expectation& e, std::string base, const std::string& body) {
  // Order matters: body rows first, then constants, then copies. A copy must see the rows already
  // in place.
  for (const Row& r : e.rows) base.replace(r.rec - 1, r.len, body.substr(r.body - 1, r.len));
  for (const Fixed& f : e.fixed) base.replace(f.rec - 1, f.bytes.size(), f.bytes);
  for (const Copy& c : e.copies) {
    base.replace(c.rec - 1, c.len, base.substr(c.from - 1, c.len));
    // Index c.rec + c.len - 2 is the 0-based place of the last copied byte. For example, {83, 1,
    // 6} gives 83 + 6 - 2 = 87, which is record byte 88.
    if (c.digit) base[c.rec + c.len - 2] = plain_digit(base[c.rec + c.len - 2]);
  }
  return base;
}

// Each test gets fresh work files from SetUp. Console lines, diagnostics and busy calls build up
// across walks within one test unless the test clears them.
class ReplyWalk : public qir::testing::ProgramTest {
 protected:
  void SetUp() override { make_work_files(paths); }

  // Walks `bytes` as the reply with the work files open for update.
  WalkSummary walk(std::string_view bytes, ImportOptions options = {}) {
    // Each walk overwrites the reply file, so a later walk never sees the bytes of an earlier one.
    write_file(reply_file(), bytes);
    WorkFiles files(paths);
    // walk_reply needs every work file open for update, because it stores into whichever file a
    // record's tag names.
    EXPECT_TRUE(files.open_all(records::OpenMode::kUpdate));
    WalkSummary s = walk_reply(
        reply_file(), files, options, [this](std::string_view l) { lines_.emplace_back(l); },
        [this](std::string_view l) { diagnostics_.emplace_back(l); }, [this] { ++busy_; });
    // All files are closed before returning, so record() and count() read the store files with no
    // handle of the walk still open.
    files.close_all();
    return s;
  }
  std::filesystem::path reply_file() const { return root / "ARQRES.TXT"; }
  // Reads by primary key. The tests expect "" when no record has that key.
  std::string record(std::string_view tag, std::string key) { return read_record(paths, layout_for(tag), key); }
  std::size_t count(std::string_view tag) { return all_records(paths, layout_for(tag)).size(); }

  std::vector<std::string> lines_;        // console lines
  std::vector<std::string> diagnostics_;  // our own diagnostics (standard error)
  // Counts calls of walk_reply's `busy` callback.
  std::size_t busy_ = 0;  // the walk's busy moments
};

// Seed i gives every kind a distinct body, and each new record is checked against its layout's
// initial image overlaid with the expected ranges.
TEST_F(ReplyWalk, EveryKindIsWrittenByteForByteAsANewRecord) {
  std::vector<std::string> records;
  std::vector<std::string> bodies;
  const auto list = expectations();
  for (std::size_t i = 0; i < list.size(); ++i) {
    bodies.push_back(body_for(list[i], static_cast<int>(i)));
    records.push_back(reply_record(list[i].tag, bodies.back()));
  }
  // reply() appends "FIM_FIM" unless its second argument is false.
  const WalkSummary s = walk(reply(records));
  EXPECT_TRUE(s.end_tag);
  EXPECT_EQ(s.added, list.size());
  EXPECT_TRUE(lines_.empty());
  EXPECT_GE(busy_, list.size());  // once a record at least: the window is drawn during a long walk
  for (std::size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(list[i].tag);
    const Layout& layout = layout_for(list[i].tag);
    // The primary key is the leading prime.len bytes of the body, as the rows from body byte 1
    // show.
    const std::string key = bodies[i].substr(0, layout.attributes.prime.len);
    const std::string got = record(list[i].tag, key);
    ASSERT_EQ(got.size(), layout.attributes.record_length);
    EXPECT_EQ(got, expected(list[i], layout.initial, bodies[i]));
  }
}

// Every stored byte apart from the key is '5', so any byte the import does not own must still read
// '5' afterwards. Seed i + 40 keeps these bodies different from those in the first test.
TEST_F(ReplyWalk, AnUpdateKeepsEveryFieldTheCatalogueDoesNotCarry) {
  // The store's records: every byte "5" but the key.
  const auto list = expectations();
  std::vector<std::string> records;
  std::vector<std::string> stored;
  std::vector<std::string> bodies;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Layout& layout = layout_for(list[i].tag);
    const std::string key = std::string("1234567890").substr(0, layout.attributes.prime.len);
    std::string s(layout.attributes.record_length, '5');
    s.replace(0, key.size(), key);
    make_store_file(paths, layout, {s});
    stored.push_back(s);
    bodies.push_back(body_for(list[i], static_cast<int>(i) + 40, key));
    records.push_back(reply_record(list[i].tag, bodies.back()));
  }
  const WalkSummary s = walk(reply(records));
  EXPECT_EQ(s.updated, list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(list[i].tag);
    const std::string got = record(list[i].tag, stored[i].substr(0, 10));
    EXPECT_EQ(got, expected(list[i], stored[i], bodies[i]));
  }
  // Spelled out for the product: stock quantities and mark as the store left them.
  const std::string p = record("PRODUTO", "123456");
  // The stock fields and the mark are not among PRODUTO's rows, so they keep the store's value.
  EXPECT_EQ(produto::kProEstoque.in(std::string_view(p)), "55555555555");
  EXPECT_EQ(produto::kProEstoque2.in(std::string_view(p)), "55555555555");
  EXPECT_EQ(produto::kProMarca.in(std::string_view(p)), "5");
  const std::string c = record("CLIENTE", "123456");
  EXPECT_EQ(cliente::kCliObs1.in(std::string_view(c)), std::string(50, '5'));
  EXPECT_EQ(cliente::kCliData.in(std::string_view(c)), "55555555");
}

// Edition B: the code copies in the tails of alternate keys 3 and 4 (bytes 83-88 and
// 92-97) hold zeros after every import, an update of a record that holds copies too;
// the stock and the other fields the catalogue does not carry stay as the store holds them.
TEST_F(ReplyWalk, EditionBPutsZerosInTheProductCodeCopiesOnEveryImport) {
  std::string stored = stored_product("004712", "CAFE");
  produto::kProCodcopia1.copy(stored, "004712");
  produto::kProCodcopia2.copy(stored, "004712");
  produto::kProMarca.copy(stored, "X");
  make_store_file(paths, produto::layout(), {stored});
  // Body bytes 1-6 hold the code of the stored product, so this record updates it. body_new
  // carries a code not in the store and is added.
  std::string body_old = pattern(336, 1).replace(0, 6, "004712");
  body_old.replace(164, 3, "OM1");  // body bytes 165-167: PRO-CODTAB1
  const std::string body_new = pattern(336, 2).replace(0, 6, "000778");
  const WalkSummary s =
      walk(reply({reply_record("PRODUTO", body_old), reply_record("PRODUTO", body_new)}), ImportOptions{false});
  EXPECT_EQ(s.updated, 1u);
  EXPECT_EQ(s.added, 1u);
  const std::string updated = record("PRODUTO", "004712");
  // Record bytes 83-97 hold six zeros, then body bytes 165-167 ("OM1", through row {89, 165, 3}),
  // then six zeros.
  EXPECT_EQ(updated.substr(82, 15), "000000OM1000000");
  EXPECT_EQ(produto::kProEstoque.in(std::string_view(updated)), "0000125000@");
  EXPECT_EQ(produto::kProMarca.in(std::string_view(updated)), "X");
  EXPECT_EQ(produto::kProCodcopia1.in(std::string_view(record("PRODUTO", "000778"))), "000000");
  EXPECT_EQ(produto::kProCodcopia2.in(std::string_view(record("PRODUTO", "000778"))), "000000");
  // Found by alternate key 3 under the zero copy.
  records::IndexedFile f(host(produto::layout().path), produto::layout().attributes);
  ASSERT_TRUE(f.open(records::OpenMode::kInput).ok());
  // The read by key 3 takes the key value from `area`, which holds the updated record and so its
  // zero copy.
  std::string area = updated;
  ASSERT_TRUE(f.read(area, 3).ok());
  EXPECT_EQ(produto::kProCodigo.in(std::string_view(area)), "004712");
}

// A 29-byte code-table body: a 3-byte code, a 25-byte description and one dropped byte, 'x'.
std::string code_table(std::string_view code, std::string_view description) {
  return padded(code, 3) + padded(description, 25) + "x";
}

TEST_F(ReplyWalk, TwoRecordsWithOneKeyLeaveTheLater) {
  walk(reply({reply_record("TABEMAR", code_table("001", "PRIMEIRA")),
              reply_record("TABEMAR", code_table("001", "SEGUNDA")),
              reply_record("TABEMAR", code_table("002", "PRIMEIRA"))}));
  // The second "001" wins, and bytes 29-31 repeat the code.
  EXPECT_EQ(record("TABEMAR", "001"), "001" + padded("SEGUNDA", 25) + "001");
  EXPECT_EQ(count("TABEMAR"), 2u);
  // The description key follows the new description; a shared description is no clash.
  walk(reply({reply_record("TABEMAR", code_table("003", "PRIMEIRA"))}));
  const Layout& l = layout_for("TABEMAR");
  records::IndexedFile f(host(l.path), l.attributes);
  ASSERT_TRUE(f.open(records::OpenMode::kInput).ok());
  // 31 bytes, the code-table record length. Starting on key 1 (the description) from an all-NUL
  // area positions the walk before the lowest description.
  std::string area(31, '\0');
  ASSERT_TRUE(f.start(area, 1).ok());
  std::vector<std::string> by_description;
  while (f.read_next(area).ok()) by_description.push_back(area.substr(0, 3));
  // Records 002 and 003 both hold "PRIMEIRA" and come first, in that order; 001 now sorts under
  // "SEGUNDA".
  EXPECT_EQ(by_description, (std::vector<std::string>{"002", "003", "001"}));
}

// A code-table record is stored once its 28 body bytes are read; the byte after them is
// read and dropped afterwards, whatever it holds, and may be missing at the end.
TEST_F(ReplyWalk, ACodeTableRecordIsStoredBeforeItsDroppedByte) {
  const std::string body = "001" + padded("MARCA UM", 25);
  // Two head bytes, a leading '\n', a 7-byte tag and 28 body bytes make 38. There is no dropped
  // byte and no end tag.
  const std::string bytes = "\r\n\nTABEMAR" + body;
  ASSERT_EQ(bytes.size(), 38u);
  const WalkSummary s = walk(bytes);
  EXPECT_EQ(s.added, 1u);
  EXPECT_FALSE(s.cut_short);
  EXPECT_EQ(record("TABEMAR", "001"), body + "001");
  EXPECT_TRUE(lines_.empty());
  // The dropped byte may be a letter; the next record follows it.
  walk(reply({reply_record("TABEMAR", "002" + padded("MARCA DOIS", 25) + "T"),
              reply_record("TABEMAR", "003" + padded("MARCA TRES", 25) + "X")}));
  EXPECT_EQ(count("TABEMAR"), 3u);
  EXPECT_EQ(record("TABEMAR", "003"), "003" + padded("MARCA TRES", 25) + "003");
  // A body cut inside its 28 bytes is not stored: a diagnostic, no console line.
  lines_.clear();
  // A 3-byte code plus 24 description bytes is 27 bytes, one short of the 28 that are stored, so
  // the record is cut short.
  EXPECT_TRUE(walk("\r\n\nTABEMAR004" + padded("CORTADA", 24)).cut_short);
  EXPECT_EQ(record("TABEMAR", "004"), "");
  EXPECT_TRUE(lines_.empty());
  EXPECT_EQ(diagnostics_, std::vector<std::string>{"***** RESPOSTA DO SITE INCOMPLETA: TABEMAR NAO GRAVADO *****"});
}

TEST_F(ReplyWalk, UnknownTagStepsOnEightBytes) {
  // A lower-case tag is not known: the walk takes the following bytes eight at a time
  // as leading byte and tag, so a record lined up on that step inside its body is
  // read, and one that does not line up is passed over.
  const std::string hidden = reply_record("TABEGRU", code_table("G01", "ALINHADO"));
  // Past "tabemar", walk_reply steps eight bytes at a time. "12345678" is one step, so the hidden
  // record's leading byte falls exactly on the next step. After its body and dropped byte, "abc"
  // leaves the following record three bytes off the step.
  const std::string unknown = reply_record("tabemar", "12345678" + hidden + "abc");
  const std::string misaligned = reply_record("TABEMAR", code_table("M01", "X"));  // 3 bytes off the step
  // With no end tag, only the records found by stepping are stored.
  const WalkSummary s = walk(reply({unknown, misaligned}, /*end_tag=*/false));
  EXPECT_EQ(record("TABEGRU", "G01"), "G01" + padded("ALINHADO", 25) + "G01");
  EXPECT_EQ(count("TABEMAR"), 0u);
  EXPECT_EQ(count("TABEGRU"), 1u);
  EXPECT_EQ(s.added, 1u);
}

TEST_F(ReplyWalk, WithoutTheEndTagEveryCompleteRecordIsStored) {
  // Nothing, or a line end, after the last record.
  for (const std::string line_end : {"", "\n", "\r\n", "\r\n\r\n"}) {
    SCOPED_TRACE(::testing::PrintToString(line_end));
    const WalkSummary s = walk(reply({reply_record("TABEMAR", code_table("001", "A")),
                                      reply_record("TABECLA", code_table("002", "B"))},
                                     /*end_tag=*/false) +
                               line_end);
    EXPECT_FALSE(s.end_tag);
    EXPECT_FALSE(s.cut_short);
    EXPECT_EQ(count("TABEMAR") + count("TABECLA"), 2u);
    EXPECT_TRUE(lines_.empty());
  }
}

TEST_F(ReplyWalk, ARecordCutShortIsNotStoredAndEndsTheWalk) {
  std::string bytes = reply({reply_record("TABEMAR", code_table("001", "A")),
                             reply_record("PRODUTO", pattern(336, 3))},
                            /*end_tag=*/false);
  // Removing the last byte cuts the product body inside its 336 bytes. The code table before it
  // stays stored.
  bytes.resize(bytes.size() - 1);  // the product's last byte is missing
  const WalkSummary s = walk(bytes);
  EXPECT_TRUE(s.cut_short);
  EXPECT_EQ(count("TABEMAR"), 1u);
  EXPECT_EQ(count("PRODUTO"), 0u);
  EXPECT_TRUE(lines_.empty());
  EXPECT_EQ(diagnostics_, std::vector<std::string>{"***** RESPOSTA DO SITE INCOMPLETA: PRODUTO NAO GRAVADO *****"});
  // Cut inside a tag.
  diagnostics_.clear();
  // A leading byte and four tag bytes end the file inside a tag. That gives the diagnostic without
  // a tag name, and the earlier record stays.
  EXPECT_TRUE(walk(reply({reply_record("TABEMAR", code_table("003", "C"))}, false) + "\nPROD").cut_short);
  EXPECT_TRUE(lines_.empty());
  EXPECT_EQ(diagnostics_, std::vector<std::string>{"***** RESPOSTA DO SITE INCOMPLETA *****"});
  EXPECT_EQ(count("TABEMAR"), 2u);
}

TEST_F(ReplyWalk, EmptyShortOrMissingRepliesStoreNothing) {
  // Empty, head bytes only, or the end tag straight after the head: the file opens, but nothing is
  // stored or refused.
  for (const std::string bytes : {"", "\r", "\r\n", "\r\n\nFIM_FIM"}) {
    const WalkSummary s = walk(bytes);
    EXPECT_TRUE(s.opened);
    EXPECT_EQ(s.added + s.updated + s.not_stored, 0u);
  }
  // Without the reply file the walk cannot open it, reports opened false, and leaves every store
  // file empty.
  std::filesystem::remove(reply_file());
  WorkFiles files(paths);
  files.open_all(records::OpenMode::kUpdate);
  EXPECT_FALSE(walk_reply(reply_file(), files, {}, [](std::string_view) {}, [](std::string_view) {}).opened);
  for (const RecordKind& k : record_kinds()) EXPECT_EQ(all_records(paths, layout_of(k.file)).size(), 0u);
}

// A reply that stores nothing and holds no "FIM_FIM" is no catalogue reply: one
// diagnostic, no console line, and no record changes.
TEST_F(ReplyWalk, AReplyThatIsNoCatalogueReplyGetsOneDiagnostic) {
  // A pre-existing record proves that these replies change nothing in the store.
  const std::string stored = "001" + padded("ANTES", 25) + "001";
  make_store_file(paths, layout_for("TABEMAR"), {stored});
  // A complete product reply with its end tag. Shifting it by the bytes put in front moves every
  // tag off its place, so neither the product nor "FIM_FIM" is found.
  const std::string product = reply({reply_record("PRODUTO", pattern(336, 5))});
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"an HTML error page",
       "<!DOCTYPE html>\n<html><head><title>500 Internal Server Error</title></head>\n"
       "<body><h1>Internal Server Error</h1><p>The server could not answer.</p></body></html>\n"},
      {"a byte-order mark in front", "\xEF\xBB\xBF" + product},
      {"a doubled lead byte in front", product.substr(0, 2) + "\n" + product.substr(2)},
      {"an empty reply", ""},
      {"head bytes only", "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    diagnostics_.clear();
    const WalkSummary s = walk(c.bytes);
    EXPECT_TRUE(s.no_catalogue);
    EXPECT_EQ(s.added + s.updated + s.not_stored, 0u);
    EXPECT_TRUE(lines_.empty());
    EXPECT_EQ(diagnostics_, std::vector<std::string>{"***** RESPOSTA DO SITE SEM FIM_FIM *****"});
    EXPECT_EQ(all_records(paths, layout_for("TABEMAR")), std::vector<std::string>{stored});
    EXPECT_EQ(count("PRODUTO"), 0u);
  }
  // A catalogue reply without records, or records stored before the end of the file,
  // make no such line.
  for (const std::string& bytes : {reply({}), reply({reply_record("TABEMAR", code_table("002", "B"))}, false)}) {
    diagnostics_.clear();
    EXPECT_FALSE(walk(bytes).no_catalogue);
    EXPECT_TRUE(lines_.empty());
    EXPECT_TRUE(diagnostics_.empty());
  }
}

TEST_F(ReplyWalk, BytesAfterTheEndTagAreNeverRead) {
  // The second record follows "FIM_FIM" and must stay unread.
  const std::string bytes = reply({reply_record("TABEMAR", code_table("001", "A"))}) +
                            reply_record("TABEMAR", code_table("002", "B"));
  EXPECT_TRUE(walk(bytes).end_tag);
  EXPECT_EQ(count("TABEMAR"), 1u);
}

TEST_F(ReplyWalk, ALockedRecordIsNotStoredAndTheWalkGoesOn) {
  std::string stored = code_table("001", "ANTES").substr(0, 28) + "001";
  make_store_file(paths, layout_for("TABEMAR"), {stored});
  // A second handle that reads the record in update mode holds it, so the walk's update of "001"
  // is refused.
  records::IndexedFile store_system(host(layout_for("TABEMAR").path), layout_for("TABEMAR").attributes);
  ASSERT_TRUE(store_system.open(records::OpenMode::kUpdate).ok());
  std::string area = stored;
  ASSERT_TRUE(store_system.read(area).ok());  // holds the record
  const WalkSummary s = walk(reply({reply_record("TABEMAR", code_table("001", "DEPOIS")),
                                    reply_record("TABEMAR", code_table("002", "NOVO"))}));
  store_system.close();
  EXPECT_EQ(s.not_stored, 1u);
  EXPECT_EQ(s.added, 1u);
  EXPECT_EQ(record("TABEMAR", "001"), stored);
  ASSERT_EQ(lines_.size(), 1u);
  // A refused record gets one console line naming the tag, the key and the status.
  EXPECT_EQ(lines_[0], "***** TABEMAR 001 NAO GRAVADO (STATUS 99) *****");
}

// A customer or supplier body with code, person type "F" and CPF.
std::string person(std::size_t length, std::string_view code, std::string_view cpf, std::string_view name) {
  std::string body(length, ' ');
  body.replace(0, 6, code);
  body[6] = 'F';
  body.replace(25, 11, cpf);
  body.replace(89, name.size(), name);
  return body;
}

TEST_F(ReplyWalk, ADocumentKeyHeldByAnotherCodeLeavesTheRecordAsItWas) {
  for (std::string_view tag : {"CLIENTE", "FORNECE"}) {
    SCOPED_TRACE(std::string(tag));
    // These lengths are the CLIENTE and FORNECE body lengths in expectations().
    const std::size_t length = tag == "CLIENTE" ? 615 : 478;
    diagnostics_.clear();
    // The first walk stores 000001 with CPF 11111111111 and 000002 with CPF 22222222222.
    walk(reply({reply_record(tag, person(length, "000001", "11111111111", "ANA")),
                reply_record(tag, person(length, "000002", "22222222222", "BRUNO"))}));
    const std::string before = record(tag, "000002");
    // Both records carry the CPF of 000001: the new 000003 is not added, and 000002 keeps its
    // stored bytes.
    const WalkSummary s = walk(reply({reply_record(tag, person(length, "000003", "11111111111", "CARLA")),
                                      reply_record(tag, person(length, "000002", "11111111111", "BRUNO NOVO"))}));
    EXPECT_EQ(s.not_stored, 2u);
    EXPECT_EQ(record(tag, "000003"), "");
    EXPECT_EQ(record(tag, "000002"), before);
    // Passed over without a console line; which record, and why, among the diagnostics.
    EXPECT_TRUE(lines_.empty());
    // Both refusals go to the diagnostics through the kDocumentTaken case, not to the console.
    ASSERT_EQ(diagnostics_.size(), 2u);
    EXPECT_EQ(diagnostics_[0],
              fmt::format("***** {} 000003 NAO GRAVADO: DOCUMENTO JA CADASTRADO EM OUTRO CODIGO *****", tag));
    EXPECT_EQ(diagnostics_[1],
              fmt::format("***** {} 000002 NAO GRAVADO: DOCUMENTO JA CADASTRADO EM OUTRO CODIGO *****", tag));
  }
}

// ---- NCM records and their state entries.

std::string ncm(std::string_view key) {
  // A 10-byte key, a 35-byte description and a 27-byte tail, 72 bytes in all. Rows {886, 46, 2}
  // and {888, 49, 2} skip each '.', so kNcmValor1 reads "0100".
  std::string body = padded(key, 10) + padded("DESCRICAO", 35) + "01.0002.0003.0004.000000005";
  return body;
}

// A state body: key, state, values that say which record sent them, flag.
std::string state(std::string_view key, std::string_view uf, char mark) {
  // 10 + 2 + 23 + 3 + 1 + 3 + 1 = 43 bytes. The six `mark` bytes around the '.' come back as the
  // entry's percentage; for example, mark '4' gives "444444".
  std::string body = padded(key, 10) + std::string(uf) + "12.3456.78901.23456.789" + std::string(3, mark) + "." +
                     std::string(3, mark) + "S";
  EXPECT_EQ(body.size(), kStateBodyLength);
  return body;
}

std::string_view entry_field(const std::string& r, std::size_t k, FieldDesc f) {
  return tabencm::kNcmEstados.field(k, f).in(std::string_view(r));
}

// Every state entry of the stored record is taken ('5'). The NCM record frees all of them, and the
// states then take entries in arrival order.
TEST_F(ReplyWalk, NcmRecordClearsItsStatesAndStateRecordsFillThemInOrder) {
  using namespace tabencm;
  // A stored record whose entries are all taken.
  std::string stored(kLength, '5');
  stored.replace(0, 10, "12345678AB");
  make_store_file(paths, layout(), {stored});
  const WalkSummary s = walk(reply({reply_record("TABENCM", ncm("12345678AB")),
                                    reply_record("TABENCU", state("12345678AB", "RJ", '1')),
                                    reply_record("TABENCU", state("12345678AB", "SP", '2')),
                                    reply_record("TABENCU", state("12345678AB", "MG", '3')),
                                    reply_record("TABENCU", state("12345678AB", "SP", '4'))}));
  // One NCM update plus four state updates.
  EXPECT_EQ(s.updated, 5u);
  const std::string r = record("TABENCM", "12345678AB");
  EXPECT_EQ(entry_field(r, 1, kNcmUf), "RJ");
  EXPECT_EQ(entry_field(r, 2, kNcmUf), "SP");
  EXPECT_EQ(entry_field(r, 3, kNcmUf), "MG");
  for (std::size_t k = 4; k <= kNcmEstados.count; ++k) EXPECT_EQ(entry_field(r, k, kNcmUf), "  ");
  // Entry 2 holds the later SP record's values, field by field.
  EXPECT_EQ(kNcmEstados.entry(2).in(std::string_view(r)), "SP45678S90123123456789444444");
  EXPECT_EQ(entry_field(r, 2, kNcmUfval3), "123");
  EXPECT_EQ(entry_field(r, 2, kNcmPercred), "444444");
  EXPECT_EQ(state_percred(r, "SP"), "444444");
  EXPECT_EQ(state_percred(r, "RJ"), "111111");
  EXPECT_EQ(kNcmValor1.in(std::string_view(r)), "0100");
  // Record bytes from 909 on lie past the last NCM row, {902, 66, 7}, and keep the store's bytes.
  EXPECT_EQ(r.substr(908), stored.substr(908));  // the store system's ranges
}

TEST_F(ReplyWalk, AStateRecordWithABlankStateLeavesItsEntryFree) {
  using namespace tabencm;
  // The blank-state record takes no entry, so MG gets entry 1.
  walk(reply({reply_record("TABENCM", ncm("44444444  ")), reply_record("TABENCU", state("44444444  ", "  ", '1')),
              reply_record("TABENCU", state("44444444  ", "MG", '2'))}));
  const std::string r = record("TABENCM", "44444444");
  EXPECT_EQ(entry_field(r, 1, kNcmUf), "MG");
  EXPECT_EQ(entry_field(r, 1, kNcmPercred), "222222");
  EXPECT_EQ(entry_field(r, 2, kNcmUf), "  ");
  // A free entry keeps kFreeEntry's zeros.
  EXPECT_EQ(entry_field(r, 2, kNcmPercred), "000000");
}

TEST_F(ReplyWalk, StateOfAMissingOrLockedNcmRecordIsDropped) {
  using namespace tabencm;
  walk(reply({reply_record("TABENCM", ncm("11111111  ")), reply_record("TABENCM", ncm("22222222  "))}));
  const std::string before = record("TABENCM", "22222222");
  records::IndexedFile store_system(host(layout().path), layout().attributes);
  ASSERT_TRUE(store_system.open(records::OpenMode::kUpdate).ok());
  std::string area = before;
  ASSERT_TRUE(store_system.read(area).ok());
  lines_.clear();
  // A present record, a missing one (status 23) and one held by the second handle (status 99).
  // Each refusal brings a console line, and the walk goes on.
  const WalkSummary s = walk(reply({reply_record("TABENCU", state("11111111  ", "SP", '1')),
                                    reply_record("TABENCU", state("99999999  ", "SP", '2')),
                                    reply_record("TABENCU", state("22222222  ", "SP", '3'))}));
  store_system.close();
  EXPECT_EQ(s.updated, 1u);
  EXPECT_EQ(s.not_stored, 2u);
  EXPECT_EQ(count("TABENCM"), 2u);
  EXPECT_EQ(record("TABENCM", "22222222"), before);
  EXPECT_EQ(state_percred(record("TABENCM", "11111111"), "SP"), "111111");
  ASSERT_EQ(lines_.size(), 2u);
  EXPECT_EQ(lines_[0], "***** TABENCU 99999999   SP NAO GRAVADO: STATUS 23 *****");
  EXPECT_EQ(lines_[1], "***** TABENCU 22222222   SP NAO GRAVADO: STATUS 99 *****");
}

TEST_F(ReplyWalk, AThirtyFirstStateIsDroppedAndNothingIsWrittenPastTheTable) {
  using namespace tabencm;
  std::vector<std::string> records = {reply_record("TABENCM", ncm("33333333  "))};
  // 31 distinct states, "00" to "30". The table has 30 entries, so "30" finds none free.
  for (int i = 0; i < 31; ++i)
    records.push_back(reply_record("TABENCU", state("33333333  ", fmt::format("{:02}", i), 'a' + (i % 20))));
  const WalkSummary s = walk(reply(records));
  EXPECT_EQ(s.added, 1u);
  EXPECT_EQ(s.updated, 30u);
  EXPECT_EQ(s.not_stored, 1u);
  const std::string r = record("TABENCM", "33333333");
  EXPECT_EQ(entry_field(r, 30, kNcmUf), "29");
  EXPECT_EQ(find_state(r, "30"), 0u);
  // Apart from its 23 value bytes, everything from kNcmValor1 onward equals the initial image, so
  // no entry was written past the thirtieth.
  EXPECT_EQ(r.substr(kNcmValor1.offset()), layout().initial.substr(kNcmValor1.offset()).replace(0, 23, "01000200030004000000005"));
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_EQ(lines_[0], "***** TABENCU 33333333   30 NAO GRAVADO: TABELA DE ESTADOS CHEIA *****");
}

}  // namespace
}  // namespace qir::catalogue
