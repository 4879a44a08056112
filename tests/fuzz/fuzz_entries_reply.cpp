// The goods-entries job over an entries reply, run whole in process against real store
// files in a scratch folder (edition B; the site played by a command hook).
//
// Each input is the reply (RESPOSTA.TXT) of GET_ENTRADA.php; one that never reaches its
// end tag is read up to the end of the file (its whole entries booked, and a console line). The store holds four
// products (one whose stock is near the top of its field) and empty history, header and
// item files, made afresh for every input. A model of the reply's format and of the
// booking rule, kept in memory, says what must come of it. Properties:
// - every store file is whole (check_file);
// - the stocks, the header keys and the item keys are exactly the model's; there is one
//   history record per entry booked in this run;
// - RETOENT.TXT acknowledges exactly the entries booked (in this run or before), each
//   under its place in the table, and it is what the post-back sent;
// - every entry of the table that is not acknowledged has a console line naming its id.
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/places.h"
#include "common/testing.h"
#include "common/zoned.h"
#include "layouts/histmov.h"
#include "layouts/movimen.h"
#include "layouts/movitem.h"
#include "layouts/paramet.h"
#include "layouts/produto.h"
#include "layouts/testing.h"
#include "layouts/usuario.h"
#include "platform/records/file_check.h"
#include "tests/fuzz/fuzz_support.h"
#include "transfers/entries_job.h"

namespace qir::fuzz {
namespace {

namespace pro = layouts::produto;
constexpr std::size_t kEntryWidth = 47;
constexpr std::size_t kEntries = 50;
constexpr ZonedField kStock{pro::kProEstoque, 4, true};

const std::map<std::string, std::string> kProducts = {
    {"000001", "0000000000@"}, {"000002", "0000003000P"}, {"000003", "0000125000@"}, {"000004", "9999999000@"}};

struct Entry {
  std::string id, document, item, product, qty;  // as the table holds them (last digits plain)
  bool readable = true;  // every field holds only bytes that a zoned number holds
};

std::string plain_last(std::string_view s) {
  std::string out(s);
  if (!out.empty()) out.back() = plain_digit(out.back());
  return out;
}

bool zero(std::string_view s) {
  for (unsigned char c : s)
    if ((c & 0x0F) != 0) return false;
  return true;
}

// The table that the reply fills: at most 50 entries, up to the first whole record cut
// short, the end tag or the end of the file; `end_tag` says whether the reply reached
// its end tag (a reply that does not is read up to the end of the file all the same).
std::vector<Entry> model_table(std::string_view reply, bool& end_tag) {
  std::vector<Entry> table;
  end_tag = false;
  std::size_t at = 2;
  while (at < reply.size()) {
    ++at;  // lead byte
    if (reply.size() - at < 8) break;
    if (reply.substr(at, 8) == "FIM_FIM|") {
      end_tag = true;
      break;
    }
    if (reply.size() - at < kEntryWidth) break;
    const std::string_view r = reply.substr(at, kEntryWidth);
    at += kEntryWidth;
    if (table.size() == kEntries) continue;
    const std::string qty = std::string(r.substr(36, 7)) + std::string(r.substr(44, 3));
    const bool readable = zoned_digits(r.substr(8, 10)) && zoned_digits(r.substr(18, 9)) && zoned_digits(r.substr(27, 3)) &&
                          zoned_digits(r.substr(30, 6)) && zoned_digits(qty);
    table.push_back({plain_last(r.substr(8, 10)), plain_last(r.substr(18, 9)), plain_last(r.substr(27, 3)),
                     plain_last(r.substr(30, 6)), plain_last(qty), readable});
  }
  std::size_t used = 0;
  while (used < table.size() && !zero(table[used].id)) ++used;
  table.resize(used);
  return table;
}

struct Model {
  std::map<std::string, Decimal> stock;
  std::set<std::string> headers, items;
  std::map<std::string, std::string> item_of;  // item key -> product + quantity
  std::size_t history = 0;
  std::string acknowledged;
  std::vector<std::string> refused;  // ids
};

Model model_run(const std::vector<Entry>& table) {
  Model m;
  for (const auto& [code, stock] : kProducts) m.stock[code] = read_zoned(stock, 4, true);
  std::map<std::string, bool> acknowledged_id;  // id -> its first entry acknowledged
  for (std::size_t k = 0; k < table.size(); ++k) {
    const Entry& e = table[k];
    auto refuse = [&] { m.refused.push_back(e.id); };
    // The same id again: booked once, acknowledged as its first entry was.
    if (const auto first = acknowledged_id.find(e.id); first != acknowledged_id.end()) {
      if (first->second) m.acknowledged += fmt::format("L{:03}={}|&", k + 1, e.id);
      else refuse();
      continue;
    }
    acknowledged_id[e.id] = false;
    if (!e.readable) { refuse(); continue; }
    const std::string doc = e.document.substr(1);
    m.headers.insert("103" + doc);
    if (!m.stock.count(e.product)) { refuse(); continue; }
    const std::string key = "103" + doc + e.item, qty = plain_last(e.qty + "0");
    bool booked_now = false;
    if (m.items.count(key)) {
      if (m.item_of[key] != e.product + qty) { refuse(); continue; }
    } else {
      const Decimal sum = m.stock[e.product] + read_zoned(qty, 4, false);
      if (!kStock.fits(sum)) { refuse(); continue; }
      m.stock[e.product] = sum;
      m.items.insert(key);
      m.item_of[key] = e.product + qty;
      booked_now = true;
    }
    m.history += booked_now;
    m.acknowledged += fmt::format("L{:03}={}|&", k + 1, e.id);
    acknowledged_id[e.id] = true;
  }
  return m;
}

template <typename Key>
std::set<std::string> keys(const std::vector<std::string>& records, Key key) {
  std::set<std::string> out;
  for (const auto& r : records) out.emplace(key.in(std::string_view(r)));
  return out;
}

}  // namespace

int one_input(std::string_view input) {
  // The program's scratch root in memory, where the machine has it: synced writes cost little.
  static const bool in_memory = [] { return ::access("/dev/shm", W_OK) == 0 && ::setenv("TMPDIR", "/dev/shm", 1) == 0; }();
  (void)in_memory;
  testing::TestProgram p(Edition::kTornavi);
  std::string parameter = layouts::paramet::layout().initial;
  layouts::paramet::kParChave.put(parameter, "1");
  layouts::paramet::kParCodiemp.put(parameter, "012");
  layouts::testing::make_store_file(p.paths, layouts::paramet::layout(), {parameter});
  layouts::testing::make_store_file(p.paths, layouts::usuario::layout());
  std::vector<std::string> products;
  for (const auto& [code, stock] : kProducts) {
    std::string r = pro::layout().initial;
    pro::kProCodigo.put(r, code);
    pro::kProEstoque.put(r, stock);
    products.push_back(r);
  }
  layouts::testing::make_store_file(p.paths, pro::layout(), products);
  for (const layouts::Layout* l : {&layouts::histmov::layout(), &layouts::movimen::layout(), &layouts::movitem::layout()})
    layouts::testing::make_store_file(p.paths, *l);
  put_padded(p.common.lk(CommonArea::kLkUsuario), "MONITOR");
  p.common.w_datref = "02032026";

  std::vector<std::string> posted;
  p.runtime.set_command_hook([&](std::string_view line) {
    if (line.find(" DEL ") != std::string_view::npos) {
      std::filesystem::remove(p.host(places::kExchangeReply));
      return 0;
    }
    const std::string batch = testing::read_file(p.host(places::kExchangeBatch));
    if (batch.find("--post-file") != std::string::npos) posted.push_back(testing::read_file(p.host(places::kEntriesReturn)));
    else testing::write_file(p.host(places::kExchangeReply), input);
    return 0;
  });
  transfers::register_entries_window(p.program);
  QIR_REQUIRE(p.runtime.call_form(transfers::kEntriesModule) == 0, "the job did not run");

  bool end_tag = false;
  const std::vector<Entry> table = model_table(input, end_tag);
  const Model m = model_run(table);
  for (const layouts::Layout* l : {&pro::layout(), &layouts::histmov::layout(), &layouts::movimen::layout(),
                                   &layouts::movitem::layout()}) {
    const records::FileCheck check = records::check_file(p.host(l->path));
    QIR_REQUIRE(check.ok(), "{} is not whole: {}", l->name, check.fault);
  }
  for (const auto& r : layouts::testing::all_records(p.paths, pro::layout())) {
    const std::string code(pro::kProCodigo.in(std::string_view(r)));
    QIR_REQUIRE(kStock.get(r) == m.stock.at(code), "stock of {} is {}, the model says {}", code,
                kStock.get(r).str(), m.stock.at(code).str());
  }
  QIR_REQUIRE(keys(layouts::testing::all_records(p.paths, layouts::movimen::layout()), layouts::movimen::kMvmChave) ==
                  m.headers, "the headers are not the model's");
  QIR_REQUIRE(keys(layouts::testing::all_records(p.paths, layouts::movitem::layout()), layouts::movitem::kMviChave) ==
                  m.items, "the items are not the model's");
  const std::size_t history = layouts::testing::all_records(p.paths, layouts::histmov::layout()).size();
  QIR_REQUIRE(history == m.history, "{} history records, the model says {}", history, m.history);
  const std::string ack = testing::read_file(p.host(places::kEntriesReturn));
  QIR_REQUIRE(ack == m.acknowledged, "acknowledged \"{}\", the model says \"{}\"", shown(ack), shown(m.acknowledged));
  if (!end_tag && !table.empty()) {
    // Read up to the end of the file, and said.
    bool said = false;
    for (const auto& l : p.front.diagnostic_lines) said = said || l.find("sem FIM_FIM|") != std::string::npos;
    QIR_REQUIRE(said, "a reply without its end tag was read in silence");
  }
  QIR_REQUIRE(posted == std::vector<std::string>{ack}, "the post-back did not send RETOENT.TXT once");
  for (const std::string& id : m.refused) {
    bool named = false;
    for (const auto& l : p.front.console_lines) named = named || l.find("entrada " + id) != std::string::npos;
    QIR_REQUIRE(named, "entry {} was refused without a console line", shown(id));
  }
  return 0;
}

}  // namespace qir::fuzz
