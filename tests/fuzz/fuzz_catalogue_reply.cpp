// The catalogue reply walk over real store files in a scratch folder.
//
// Each input is a reply (ARQRES.TXT) walked into the eleven store files, left empty
// after each run; even inputs run edition A, odd ones edition B. A model of the
// reply's format and of the update rule, kept in memory, says what the files must
// hold afterwards. Properties:
// - every store file is whole (check_file): every record has its layout's length
//   and every key gives the same records;
// - the files hold exactly what the model holds, byte for byte: every complete
//   record of the reply is stored by the rule, none is stored short, shifted or twice;
// - every record that is not stored has a line naming its tag and key (a console line,
//   or a diagnostic for a document key that another code holds).
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/record_kinds.h"
#include "catalogue/reply_reader.h"
#include "catalogue/work_files.h"
#include "common/places.h"
#include "layouts/tabencm.h"
#include "platform/paths.h"
#include "platform/records/file_check.h"
#include "platform/records/indexed_file.h"
#include "platform/testing.h"
#include "tests/fuzz/fuzz_support.h"

namespace qir::fuzz {
namespace {

using catalogue::RecordKind;
using catalogue::WorkFile;
using catalogue::kWorkFiles;

constexpr std::size_t kHeadBytes = 2;
constexpr std::size_t kTagLength = 7;

const layouts::Layout& layout_at(std::size_t i) { return catalogue::layout_of(static_cast<WorkFile>(i)); }

// The store files as the model sees them: prime key -> record, per file.
using Contents = std::array<std::map<std::string, std::string>, kWorkFiles>;

// A record that the rule refuses, as its line must name it.
struct Refusal {
  std::string_view tag;
  std::string key;
};

// True when `record` would take a unique alternate key that another record of `file` holds.
bool unique_key_taken(const std::map<std::string, std::string>& file, const layouts::Layout& layout,
                      const std::string& prime, const std::string& record) {
  for (const records::Key& k : layout.attributes.alternates) {
    if (k.duplicates) continue;
    for (const auto& [other_key, other] : file)
      if (other_key != prime && k.in(other) == k.in(record)) return true;
  }
  return false;
}

// The update rule, in memory: a new key is written whole; an existing record takes
// the fields the catalogue owns; both refused when a unique alternate key is taken.
void model_store(Contents& files, const RecordKind& kind, std::string_view body, const catalogue::ImportOptions& options,
                 std::vector<Refusal>& refused) {
  const layouts::Layout& layout = catalogue::layout_of(kind.file);
  auto& file = files[static_cast<std::size_t>(kind.file)];
  const std::string fresh = catalogue::build_record(kind, body);
  const std::string prime(layout.prime_key().in(std::string_view(fresh)));
  auto it = file.find(prime);
  std::string record = it == file.end() ? fresh : it->second;
  if (it != file.end())
    for (const FieldDesc& f : kind.owned) f.copy(record, f.in(std::string_view(fresh)));
  kind.derive(record, options);
  if (unique_key_taken(file, layout, prime, record)) {
    refused.push_back({kind.tag, prime});
    return;
  }
  file[prime] = record;
}

// A state entry: the entry of its state in the NCM record, else the first free one.
void model_state(Contents& files, std::string_view body, std::vector<Refusal>& refused) {
  using namespace layouts::tabencm;
  auto& file = files[static_cast<std::size_t>(WorkFile::kTabencm)];
  const std::string key(catalogue::kStateKey.in(body));
  auto it = file.find(key);
  if (it == file.end()) {
    refused.push_back({catalogue::kStateTag, key});
    return;
  }
  std::string& record = it->second;
  const std::string_view uf = catalogue::kStateUf.in(body);
  std::size_t k = find_state(record, uf);
  if (k == 0 && (k = find_state(record, "  ")) != 0) kNcmEstados.field(k, kNcmUf).copy(record, uf);
  if (k == 0) {
    refused.push_back({catalogue::kStateTag, key});
    return;
  }
  for (const catalogue::BodyCopy& c : catalogue::state_entry_map())
    kNcmEstados.field(k, c.to).copy(record, body.substr(c.from - 1, c.to.len));
}

// The reply's format: two head bytes, then records (a leading byte, a tag, a body of
// the tag's width, and the bytes the kind drops) up to "FIM_FIM" or the end; an unknown
// tag steps on by eight bytes.
void model_walk(std::string_view reply, const catalogue::ImportOptions& options, Contents& files,
                std::vector<Refusal>& refused) {
  std::size_t at = std::min(reply.size(), kHeadBytes);
  while (at < reply.size()) {
    ++at;  // the leading byte
    if (reply.size() - at < kTagLength) return;
    const std::string_view tag = reply.substr(at, kTagLength);
    at += kTagLength;
    if (tag == catalogue::kEndTag) return;
    const RecordKind* kind = nullptr;
    for (const RecordKind& k : catalogue::record_kinds())
      if (k.tag == tag) kind = &k;
    const bool state = tag == catalogue::kStateTag;
    if (!kind && !state) continue;
    const std::size_t length = state ? catalogue::kStateBodyLength : kind->body_length;
    if (reply.size() - at < length) return;
    const std::string_view body = reply.substr(at, length);
    at += length;
    if (kind)
      model_store(files, *kind, body, options, refused);
    else
      model_state(files, body, refused);
    if (kind) at += std::min(kind->dropped, reply.size() - at);  // read after the record is stored, and dropped
  }
}

// The scratch root and its store files, open for update for the whole process (the
// walk takes them open); each run leaves them empty again.
struct Scratch {
  std::filesystem::path root = scratch() / "root";
  platform::Paths paths{root, 'C'};
  std::filesystem::path reply;
  std::vector<std::filesystem::path> hosts;
  catalogue::WorkFiles files{paths};
  std::size_t runs = 0;

  Scratch() {
    std::filesystem::create_directories(root / "C" / "VornelInformatica" / "QIR" / "Arquivos");
    std::filesystem::create_directories(root / "C" / "VornelInformatica" / "Temp");
    reply = *paths.host(places::kCatalogueReply);
    for (std::size_t i = 0; i < kWorkFiles; ++i) {
      const auto& layout = layout_at(i);
      hosts.push_back(*paths.host(layout.path));
      records::IndexedFile f(hosts.back(), layout.attributes);
      QIR_REQUIRE(f.open(records::OpenMode::kOutput).ok() && f.close().ok(), "store file {} cannot be made", layout.name);
    }
    QIR_REQUIRE(files.open_all(records::OpenMode::kUpdate), "the store files do not open for update");
  }

  // Every record of file `i`, by prime key, read through the walk's own open file.
  std::map<std::string, std::string> contents(std::size_t i) {
    const auto& layout = layout_at(i);
    std::map<std::string, std::string> out;
    records::IndexedFile& f = *files[static_cast<WorkFile>(i)];
    std::string area(layout.attributes.record_length, '\0');
    if (!f.start(area).ok()) return out;
    while (f.read_next(area).ok()) out[std::string(layout.prime_key().in(std::string_view(area)))] = area;
    QIR_REQUIRE(f.status() == records::kEnd, "{}: READ NEXT ended with status {}", layout.name, f.status().str());
    f.release();
    return out;
  }

  void erase(std::size_t i, const std::map<std::string, std::string>& held) {
    records::IndexedFile& f = *files[static_cast<WorkFile>(i)];
    for (const auto& [key, record] : held)
      QIR_REQUIRE(f.erase(record).ok(), "{} \"{}\" cannot be erased", layout_at(i).name, shown(key));
  }
};

}  // namespace

int one_input(std::string_view input) {
  static Scratch s;
  const std::string_view reply = input;
  const catalogue::ImportOptions options{.copy_product_code = input.size() % 2 == 0};

  platform::testing::write_file(s.reply, reply);
  std::vector<std::string> lines;
  // The console lines and the diagnostics alike: a record not stored is named in one.
  const auto said = [&](std::string_view l) { lines.emplace_back(l); };
  catalogue::walk_reply(s.reply, s.files, options, said, said);
  QIR_REQUIRE(records::flush_point().ok(), "the flush point after the walk failed");

  Contents expected;
  std::vector<Refusal> refused;
  model_walk(reply, options, expected, refused);

  const bool check_all = ++s.runs % 64 == 1;  // empty files now and then, the others every run
  for (std::size_t i = 0; i < catalogue::kWorkFiles; ++i) {
    const auto& layout = layout_at(i);
    const auto held = s.contents(i);
    if (check_all || !held.empty()) {
      const records::FileCheck check = records::check_file(s.hosts[i]);
      QIR_REQUIRE(check.ok(), "{} is not whole: {}", layout.name, check.fault);
    }
    for (const auto& [key, record] : expected[i]) {
      auto it = held.find(key);
      QIR_REQUIRE(it != held.end(), "{} \"{}\" of the reply was not stored", layout.name, shown(key));
      QIR_REQUIRE(it->second == record, "{} \"{}\" stored as\n{}\nnot as\n{}", layout.name, shown(key), shown(it->second),
              shown(record));
    }
    for (const auto& [key, record] : held)
      QIR_REQUIRE(expected[i].count(key) == 1, "{} \"{}\" was stored, the reply does not hold it", layout.name, shown(key));
    s.erase(i, held);
  }
  QIR_REQUIRE(records::flush_point().ok(), "the flush point after emptying the files failed");
  for (const Refusal& r : refused) {
    bool named = false;
    for (const auto& l : lines) named = named || (l.find(r.tag) != std::string::npos && l.find(r.key) != std::string::npos);
    QIR_REQUIRE(named, "{} \"{}\" was not stored without a line that names it", r.tag, shown(r.key));
  }
  return 0;
}

}  // namespace qir::fuzz
