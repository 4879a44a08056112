// Kill -9 trials: each job runs whole, as its program, against the site simulator, and
// is killed at a random moment, over and over. After each kill:
// - every store file opens and is whole (every key gives the same records);
// - no record is torn: each is as it was before the job or as an uninterrupted run
//   leaves it;
// - every change committed is there: in each store file, the records that the job
//   changes, in the order it changes them, are changed up to some record and not after
//   it (what a group commit left), never with a gap;
// - no outbox file is half-written or lost;
// - the next run completes, with the result of an uninterrupted run.
// One summary line per job: trials, kills that landed mid-job, failures.
//
//   crash_trials [--trials N] [--job NAME] [--seed S] [--minutes M]
//
// With --minutes, each job's trials stop at the first trial that ends after M minutes
// (counted from the start of the program); its line counts the trials made.
//
// A job joins with one entry of kJobs: how to prepare its case, the program's
// arguments, and the order in which it changes the records of each store file.
#include <algorithm>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "catalogue/test_support.h"
#include "layouts/produto.h"
#include "platform/paths.h"
#include "platform/testing.h"
#include "sales/test_checks.h"
#include "sales/test_records.h"
#include "layouts/autoite.h"
#include "layouts/cliente.h"
#include "layouts/fornece.h"
#include "layouts/tabencm.h"
#include "transfers/run_journal.h"
#include "transfers/test_checks.h"
#include "transfers/testing.h"
#include "uploader/export_files.h"
#include "tests/e2e_support.h"
#include "tests/site_sim.h"
#include "tests/trials/trials_support.h"

namespace qir::e2e {
namespace {
namespace fs = std::filesystem;
using namespace catalogue::testing;
using Records = std::map<std::string, std::string>;

// One case of a job: a root for the PC's drives, the replies the site serves, and the
// order in which the job changes the records of each store file ("NAME.VNL" -> keys).
struct Case {
  fs::path dir;
  fs::path root() const { return dir / "root"; }
  fs::path store() const { return root() / "C" / "VornelInformatica" / "QIR" / "Arquivos"; }
  fs::path outbox() const { return root() / "C" / "VornelInformatica" / "Sincronizar"; }
  fs::path replies() const { return dir / "replies"; }
  std::map<std::string, std::vector<std::string>> change_order;
  // Records that a job changes only together ("NAME.VNL/key" -> "NAME.VNL/key"): the first
  // may be changed only where the second is.
  std::vector<std::pair<std::string, std::string>> needs;
};

struct CrashJob {
  const char* name;
  void (*prepare)(Case& c);
  std::vector<std::string> (*command)(const Case& c, const fs::path& settings);
  // A job that writes the outbox: what it must never leave behind, one line each (a
  // published file that is torn, a mark that no published file stands for, a flag
  // lost). For such a job the outbox may gain whole files, and the file that a kill cut
  // short stays under its unlisted name; a job without it must leave the outbox alone.
  std::vector<std::string> (*outbox_job_faults)(const Case& c) = nullptr;
  bool by_default = true;  // run without --job (else only when named)
  // A job that talks to the site as the real one answers it: the simulator's flags, and
  // whether it listens at port 59000 of a loopback address of its own (the maker's
  // server, which a job under W-AMBIENTE "TESTE" reaches).
  std::vector<std::string> site_flags = {};
  bool maker_site = false;
  // What the site was told, for a job whose posts count (null: none): after the kill and
  // the next run, the same as after an uninterrupted run. The posts folder is emptied
  // before each run of such a job.
  std::string (*site_told)(const fs::path& posts) = nullptr;
  // A job whose journal takes back an interrupted run at its next run: after a kill its
  // records are not checked one by one (a header may hold the totals of some of its
  // items), only that the files are whole; what it must show comes after the next run.
  std::vector<std::string> (*next_run_faults)(const Case& c) = nullptr;
};

// ---- The catalogue import, general run: 3,000 products (half of them in the store
// already, with a stock of their own) and 1,000 customers.
constexpr int kProducts = 3000, kCustomers = 1000;

void prepare_catalogue(Case& c) {
  trials::make_catalogue_files(c.store(), {"FORNECE", "TABEMAR", "TABEGRU", "TABECLA", "TABECCU", "TABERAM", "TABEZON",
                                            "TABECFO", "TABENCM", "CLIENTE"}, "A01");
  std::vector<std::string> stored, records;
  auto& products = c.change_order["PRODUTO.VNL"];
  auto& customers = c.change_order["CLIENTE.VNL"];
  for (int i = 0; i < kProducts; ++i) {
    const std::string code = fmt::format("{:06}", 100000 + i * 7 % kProducts);
    products.push_back(code);
    records.push_back(reply_record("PRODUTO", product_body(code, fmt::format("PRODUTO {} NOVO", code))));
    if (i % 2 == 0) {
      std::string old = layouts::produto::layout().initial;
      layouts::produto::kProCodigo.copy(old, code);
      layouts::produto::kProDescr1.put(old, "PRODUTO ANTIGO");
      layouts::produto::kProEstoque.copy(old, fmt::format("{:010}@", i));
      stored.push_back(old);
    }
  }
  for (int i = 0; i < kCustomers; ++i) {
    const std::string code = fmt::format("{:06}", 200000 + i);
    customers.push_back(code);
    records.push_back(reply_record("CLIENTE", customer_body(code, fmt::format("{:011}", 10000000000LL + i), "CLIENTE")));
  }
  trials::make_store_file(c.store(), "PRODUTO", stored);
  fs::create_directories(c.root() / "C" / "VornelInformatica" / "Temp");
  fs::create_directories(c.outbox());
  platform::testing::write_file(c.replies() / "GET_SITE_GERAL_A01.txt", reply(records));
}

std::vector<std::string> catalogue_command(const Case&, const fs::path& settings) {
  return {bin("MonitorValmeraQIR").string(), "--settings", settings.string(), "--job", "01-IMPORTAR", "--set",
          "W-CHAMADA=GERAL"};
}

// ---- The goods entries (edition B): 50 entries of 10 documents, each of its own product
// (so that every product changes once), into a store of 100 products.
void prepare_entries(Case& c) {
  trials::make_catalogue_files(c.store(), {"USUARIO", "HISTMOV", "MOVIMEN", "MOVITEM"}, "A01");
  std::vector<std::string> products;
  std::string reply = "\r\n";
  for (int i = 0; i < 100; ++i) {
    std::string p = layouts::produto::layout().initial;
    layouts::produto::kProCodigo.copy(p, fmt::format("{:06}", 100 + i));
    layouts::produto::kProEstoque.copy(p, fmt::format("{:010}@", i));
    products.push_back(p);
  }
  trials::make_store_file(c.store(), "PRODUTO", products);
  for (int e = 0; e < 50; ++e) {
    const std::string product = fmt::format("{:06}", 100 + e * 2), document = fmt::format("{:08}", 4000 + e / 5);
    const std::string item = fmt::format("{:03}", e % 5 + 1);
    reply += fmt::format("\nENTRADA:{:010}0{}{}{}{:07},{:03}", e + 1, document, item, product, e + 1, e * 7 % 1000);
    c.change_order["PRODUTO.VNL"].push_back(product);
    c.change_order["MOVITEM.VNL"].push_back("103" + document + item);
    c.change_order["HISTMOV.VNL"].push_back(product + "202603021000000");
    if (e % 5 == 0) c.change_order["MOVIMEN.VNL"].push_back("103" + document);
    // No history without its stock, no stock without its item.
    c.needs.emplace_back("HISTMOV.VNL/" + product + "202603021000000", "PRODUTO.VNL/" + product);
    c.needs.emplace_back("PRODUTO.VNL/" + product, "MOVITEM.VNL/103" + document + item);
  }
  fs::create_directories(c.root() / "C" / "VornelInformatica" / "Temp");
  fs::create_directories(c.outbox());
  platform::testing::write_file(c.replies() / "GET_ENTRADA_A01.txt", reply + "\nFIM_FIM|");
}

std::vector<std::string> entries_command(const Case&, const fs::path& settings) {
  return {bin("MonitorTornaviQIR").string(), "--settings", settings.string(), "--job", "04-ENTRADAS",
          "--at", "2026-03-02T10:00:00", "--set", "W-DATREF=02032026"};
}

// ---- The sales export: 200 products with 1,000 stock movements over three days, and
// 200 sales of 3 items each; edition A's "VENDASG" run sums the movements and exports
// and marks the sales (in date order), edition B's run sums the movements and marks
// them (in key order: product, day, time).
constexpr int kSalesProducts = 200, kMovements = 1000, kSales = 200;
constexpr const char* kSalesAt = "2024-03-01T08:10:00";

void prepare_sales(Case& c) {
  using namespace sales::testing;
  std::vector<std::string> products, movements, sales, items;
  for (int i = 0; i < kSalesProducts; ++i) products.push_back(product(fmt::format("{:06}", 100000 + i)));
  auto& movement_order = c.change_order["HISTMOV.VNL"];
  for (int i = 0; i < kMovements; ++i) {
    Movement m;
    m.product = fmt::format("{:06}", 100000 + i / 7 % kSalesProducts);
    m.date = fmt::format("202402{:02}", 27 + i % 3);
    m.time = fmt::format("{:04}", i % 2400);
    m.quantity = fmt::format("{}.5", i % 5 - 2);
    movement_order.push_back(m.key());
    movements.push_back(m.record());
  }
  std::sort(movement_order.begin(), movement_order.end());
  auto& sale_order = c.change_order["AUTOCOM.VNL"];
  for (int i = 0; i < kSales; ++i) {
    Sale s;
    s.number = fmt::format("{:08}", 1000 + i);
    s.date = fmt::format("2024{}", i < kSales / 2 ? "0229" : "0301");
    s.payments = {{"01", "100.00"}, {"06", "50.00"}};
    sale_order.push_back(s.number);
    sales.push_back(s.record());
    for (int k = 1; k <= 3; ++k) {
      Item item;
      item.sale = s.number;
      item.item = fmt::format("{:03}", k);
      item.product = fmt::format("{:06}", 100000 + (i + k) % kSalesProducts);
      items.push_back(item.record());
    }
  }
  trials::make_catalogue_files(c.store(), {}, "265");
  trials::make_store_file(c.store(), "PRODUTO", products);
  trials::make_store_file(c.store(), "HISTMOV", movements);
  trials::make_store_file(c.store(), "AUTOCOM", sales);
  trials::make_store_file(c.store(), "AUTOITE", items);
  fs::create_directories(c.outbox());
  fs::create_directories(c.replies());  // the site serves nothing to this job
}

std::vector<std::string> sales_command_a(const Case&, const fs::path& settings) {
  return {bin("MonitorValmeraQIR").string(), "--settings", settings.string(), "--job", "02-VENDAS", "--set",
          "W-CHAMADA=VENDASG", "--at", kSalesAt};
}

std::vector<std::string> sales_command_b(const Case&, const fs::path& settings) {
  return {bin("MonitorTornaviQIR").string(), "--settings", settings.string(), "--job", "02-VENDAS", "--at", kSalesAt};
}

std::vector<std::string> sales_marks_without_lines(const Case& c) {
  return sales::testing::marks_without_lines(platform::Paths(c.root()), "265", {}, sales::testing::After::kKill);
}

// ---- The register export's "COM_VENDA" run: 1,500 products, every third one sold at
// the point of sale, half of those flagged "S" already (a flag that no kill may lose),
// the other half "N"; the unsold ones carry "S". The first pass sets "N" on the unsold
// ones in code order, the second "S" on the sold ones in code order. 300 customers and
// 100 suppliers follow the sold products into the outbox.
constexpr int kRegisterProducts = 1500;

std::string register_record(std::string_view layout_name, std::initializer_list<std::pair<FieldDesc, std::string_view>> fields) {
  std::string r = layouts::find_layout(layout_name)->initial;
  for (const auto& [f, text] : fields) f.put(r, text);
  return r;
}

void prepare_register(Case& c) {
  namespace pro = layouts::produto;
  namespace aui = layouts::autoite;
  for (std::size_t i = 0; i < uploader::kStoreFiles; ++i)
    trials::make_store_file(c.store(), uploader::ExportFiles::layout(static_cast<uploader::StoreFile>(i)).name);
  std::vector<std::string> products, items, customers, suppliers;
  auto& order = c.change_order["PRODUTO.VNL"];
  std::vector<std::string> sold;
  for (int i = 0; i < kRegisterProducts; ++i) {
    const std::string code = fmt::format("{:06}", 100000 + i);
    const bool is_sold = i % 3 == 0;
    products.push_back(register_record("PRODUTO", {{pro::kProCodigo, code}, {pro::kProDescr1, "PRODUTO " + code},
                                                   {pro::kProVendido, is_sold && i % 2 ? "N" : "S"}}));
    if (is_sold) {
      if (i % 2) sold.push_back(code);
      items.push_back(register_record("AUTOITE", {{aui::kAuiVenda, fmt::format("{:08}", i)}, {aui::kAuiItem, "001"},
                                                  {aui::kAuiProduto, code}}));
    } else {
      order.push_back(code);
    }
  }
  order.insert(order.end(), sold.begin(), sold.end());
  for (int i = 0; i < 300; ++i)
    customers.push_back(register_record("CLIENTE", {{layouts::cliente::kCliCodigo, fmt::format("{:06}", 200000 + i)},
                                                    {layouts::cliente::kCliDocumento, fmt::format("{:011}", i)},
                                                    {layouts::cliente::kCliNome, "CLIENTE"}}));
  for (int i = 0; i < 100; ++i)
    suppliers.push_back(register_record("FORNECE", {{layouts::fornece::kForCodigo, fmt::format("{:06}", 300000 + i)},
                                                    {layouts::fornece::kForDocumento, fmt::format("{:014}", i)},
                                                    {layouts::fornece::kForNome, "FORNECEDOR"}}));
  trials::make_store_file(c.store(), "PRODUTO", products);
  trials::make_store_file(c.store(), "AUTOITE", items);
  trials::make_store_file(c.store(), "CLIENTE", customers);
  trials::make_store_file(c.store(), "FORNECE", suppliers);
  fs::create_directories(c.outbox());
  fs::create_directories(c.replies());  // the site serves nothing to this job
}

std::vector<std::string> register_command(const Case&, const fs::path& settings) {
  return {bin("QirNuvemSubir").string(), "--settings", settings.string(), "--job", "01-GERAR", "--set",
          "W-CHAMADA=COM_VENDA", "--at", "2026-03-02T14:05:09"};
}

// What a killed register export must never leave: a published outbox file that is
// torn, or a file in the outbox that is neither published nor being written. (A lost
// "S" is a record neither as before nor as after the run.)
std::vector<std::string> register_faults(const Case& c) {
  std::vector<std::string> faults;
  for (const auto& name : platform::testing::file_names(c.outbox()))
    if (name.ends_with(".txt") && !sales::testing::outbox_lines(platform::testing::read_file(c.outbox() / name)))
      faults.push_back("a torn outbox file: " + name);
    else if (!name.ends_with(".txt") && !name.ends_with(".tmp"))
      faults.push_back("a foreign outbox file: " + name);
  return faults;
}

// ---- The transfers (edition B) under W-AMBIENTE "TESTE", through the e-invoice
// library's test authority, which refuses invoice 103: 50 lines of 12 products for 10
// customers (runs of 5 lines, 10 invoices), each product in several lines.
constexpr int kTransferLines = 50;

void prepare_transfers(Case& c) {
  trials::make_store_file(c.store(), "PARAMET", {transfers::testing::parameter("036")});
  std::string ncm = layouts::tabencm::layout().initial;
  layouts::tabencm::kNcmChave.put(ncm, "1234567801");
  trials::make_store_file(c.store(), "TABENCM", {ncm});
  std::vector<std::string> products;
  for (int p = 0; p < 12; ++p) products.push_back(transfers::testing::product(fmt::format("{:06}", 500 + p)));
  trials::make_store_file(c.store(), "PRODUTO", products);
  for (const char* name : {"USUARIO", "HISTMOV", "CLIENTE", "NOTAFIS", "NOTAITE"}) trials::make_store_file(c.store(), name);
  std::string reply = "xx";
  for (int i = 0; i < kTransferLines; ++i)
    reply += fmt::format("\n        {:010}{:06}{:07},{:03}{:06}", 7000 + i, 500 + i * 5 % 12, i % 7 + 1, i * 125 % 1000,
                         400 + i / 5);
  fs::create_directories(c.root() / "C" / "VornelInformatica" / "Temp");
  fs::create_directories(c.outbox());
  platform::testing::write_file(c.replies() / "GET_TRANSF_036.txt", reply + "\nFIM_FIM|");
}

// The run at 10:00 of 15 March 2024 with its own settings: the harness's, with the
// simulator as the maker's server, the test authority and the notices' addresses.
std::vector<std::string> transfers_command(const Case& c, const fs::path& settings) {
  const std::string common = platform::testing::read_file(settings);
  const std::size_t at = common.find("tornavi-host = \"") + 16;
  const std::string host = common.substr(at, common.find(':', at) - at);
  const fs::path own = c.dir / "transfers.toml";
  platform::testing::write_file(own, common + fmt::format("maker-host = \"{}\"\neinvoice = \"fake\"\n"
                                                          "einvoice-fake-refuse = [103]\n"
                                                          "NOTICE-SENDER = \"monitor@example.com\"\n"
                                                          "NOTICE-RECIPIENTS-TEST = \"fiscal@example.com;999999999;988888888\"\n",
                                                          host));
  return {bin("MonitorTornaviQIR").string(), "--settings", own.string(), "--job", "05-TRANSFERENCIAS",
          "--at", "2024-03-15T10:00:00", "--set", "W-AMBIENTE=TESTE", "--set", "W-DATREF=15032024"};
}

// Each transfer's last return line that reached the site, one a line in id order (a
// line the site took is sent no more, so it may have come in the killed run's post).
std::string transfers_told(const fs::path& posts) {
  std::map<std::string, std::string> last;
  for (const auto& name : platform::testing::file_names(posts)) {
    if (!name.ends_with("-WRT_TRANSF.body")) continue;
    const std::string body = platform::testing::read_file(posts / name);
    for (std::size_t at = 0; at + transfers::kReturnLineWidth <= body.size(); at += transfers::kReturnLineWidth) {
      const std::string_view returned = transfers::kRetBody.in(std::string_view(body).substr(at));
      last[std::string(transfers::kRbId.in(returned))] = std::string(returned);
    }
  }
  std::string out;
  for (const auto& [id, line] : last) out += line + "\n";
  return out;
}

// After the next run: the journal holds nothing of a run being booked, nor an invoice
// owing its issue or its notices; every transfer is booked once, each header's totals
// are its items' sums, each product's stock is lowered by exactly its items.
std::vector<std::string> transfers_next_run_faults(const Case& c) {
  std::vector<std::string> faults;
  transfers::RunJournal journal(transfers::kTransfersJournal,
                                c.root() / "C" / "VornelInformatica" / "Temp" / "TRANSFER.JNL");
  std::string why;
  if (!journal.load(&why)) faults.push_back("journal not read: " + why);
  if (!journal.bookings().empty() || !journal.headers().empty()) faults.push_back("journal: a run's bookings left");
  if (!journal.issue_owed().empty() || !journal.notice_owed().empty()) faults.push_back("journal: an invoice owing");
  for (const auto& fault : transfers::testing::booking_faults(store_records(c.store()), kTransferLines))
    faults.push_back(fault);
  return faults;
}

const CrashJob kJobs[] = {
    {"goods entries", prepare_entries, entries_command},
    {"catalogue import", prepare_catalogue, catalogue_command},
    {"sales export A", prepare_sales, sales_command_a, sales_marks_without_lines},
    {"sales export B", prepare_sales, sales_command_b, sales_marks_without_lines},
    {"register export", prepare_register, register_command, register_faults},
    {"transfers", prepare_transfers, transfers_command, nullptr, true, {"--drop-returned"}, true, transfers_told,
     transfers_next_run_faults},
};

// ---- The trials.

struct Outcome {
  bool landed = false;  // the kill came while the job still ran
  std::vector<std::string> failures;
};

// The records of `c.needs` changed without the record they need, one line each. Checked
// after the next run only: right after a kill, a group that aged out in the middle of an
// entry may have committed its history or stock before the item, and the entries'
// journal settles that at the next start.
std::vector<std::string> unmet_needs(const Case& c, const Records& after) {
  const Records now = store_records(c.store());
  auto done = [&](const std::string& key) {
    const auto n = now.find(key), a = after.find(key);
    return n != now.end() && a != after.end() && n->second == a->second;
  };
  std::vector<std::string> faults;
  for (const auto& [record, needed] : c.needs)
    if (done(record) && !done(needed)) faults.push_back(record + " changed without " + needed);
  return faults;
}

// The checks after a kill, against the records before the job and after a whole run.
void check_after_kill(const CrashJob& job, const Case& c, const Records& before, const Records& after,
                      const std::vector<std::string>& outbox_before, Outcome& out) {
  if (std::string torn = first_torn_file(c.store()); !torn.empty()) out.failures.push_back("not whole: " + torn);
  if (job.next_run_faults) return;
  const Records now = store_records(c.store());
  for (const auto& [key, record] : now) {
    const auto b = before.find(key), a = after.find(key);
    if (!(b != before.end() && b->second == record) && !(a != after.end() && a->second == record))
      out.failures.push_back("torn or foreign record " + key);
  }
  for (const auto& [key, record] : before)
    if (!now.count(key)) out.failures.push_back("lost record " + key);
  for (const auto& [file, keys] : c.change_order) {
    bool changed = true;
    for (const auto& k : keys) {
      const std::string key = file + "/" + k;
      const auto n = now.find(key);
      const bool done = n != now.end() && n->second == after.at(key);
      const bool untouched = before.count(key) ? n != now.end() && n->second == before.at(key) : n == now.end();
      if (done && !changed) {
        out.failures.push_back(fmt::format("{}: a change after one that is missing ({})", file, k));
        break;
      }
      if (!done && untouched) changed = false;
    }
  }
  if (job.outbox_job_faults) {
    for (const auto& fault : job.outbox_job_faults(c)) out.failures.push_back(fault);
    for (const auto& name : outbox_before)
      if (!fs::exists(c.outbox() / name)) out.failures.push_back("an outbox file lost: " + name);
  } else if (platform::testing::file_names(c.outbox()) != outbox_before) {
    out.failures.push_back("the outbox changed");
  }
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::error_code ec;
  return fs::exists(folder, ec) ? platform::testing::file_names(folder) : std::vector<std::string>{};
}

void copy_case(const Case& from, const Case& to) {
  fs::remove_all(to.dir);
  fs::copy(from.dir, to.dir, fs::copy_options::recursive);
}

int run_trials(const CrashJob& job, const trials::Options& options, std::mt19937& random) {
  ScratchFolder scratch;
  Case model;
  model.dir = scratch / "model";
  fs::create_directories(model.dir);
  job.prepare(model);
  const fs::path posts = scratch / "posts";
  fs::create_directories(posts);
  SiteSimOptions site_options = local_site_options(model.replies(), posts, job.site_flags);
  if (job.maker_site) site_options.host.clear();
  SiteSim site(site_options);
  auto empty_posts = [&] {
    if (!job.site_told) return;
    fs::remove_all(posts);
    fs::create_directories(posts);
  };
  const fs::path settings = scratch / "settings.toml";
  platform::testing::write_file(settings, fmt::format("root = \"{0}\"\nvalmera-host = \"{1}\"\ntornavi-host = \"{1}\"\ncommand-timeout = 60\n",
                                                      (scratch / "trial" / "root").string(), site.address()));
  Case trial{scratch / "trial", model.change_order, model.needs};

  // The uninterrupted run: its result and how long it takes.
  copy_case(model, trial);
  empty_posts();
  const Records before = store_records(trial.store());
  const auto outbox_before = names_in(trial.outbox());
  const auto start = std::chrono::steady_clock::now();
  trials::run_program(job.command(trial, settings));
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  const Records after = store_records(trial.store());
  const std::string told = job.site_told ? job.site_told(posts) : "";
  if (after == before) {
    fmt::print("{}: the uninterrupted run changed nothing\n", job.name);
    return 1;
  }

  int landed = 0, failed = 0, made = 0;
  std::uniform_int_distribution<long> moment(0, whole.count() * 11 / 10);
  for (int i = 0; i < options.count && !options.out_of_time(); ++i, ++made) {
    copy_case(model, trial);
    empty_posts();
    Outcome out;
    out.landed = trials::run_program(job.command(trial, settings), std::chrono::microseconds(moment(random))) == 128 + SIGKILL;
    landed += out.landed ? 1 : 0;
    check_after_kill(job, trial, before, after, outbox_before, out);
    trials::run_program(job.command(trial, settings));
    if (std::string torn = first_torn_file(trial.store()); !torn.empty()) out.failures.push_back("next run: " + torn);
    for (const auto& fault : unmet_needs(trial, after)) out.failures.push_back("next run: " + fault);
    if (job.outbox_job_faults)
      for (const auto& fault : job.outbox_job_faults(trial)) out.failures.push_back("next run: " + fault);
    if (store_records(trial.store()) != after) out.failures.push_back("the next run did not give the uninterrupted result");
    if (job.site_told && job.site_told(posts) != told) out.failures.push_back("the site was told otherwise");
    if (job.next_run_faults)
      for (const auto& fault : job.next_run_faults(trial)) out.failures.push_back("next run: " + fault);
    if (!out.failures.empty()) {
      ++failed;
      for (const auto& f : out.failures) fmt::print(stderr, "{}: trial {}: {}\n", job.name, i + 1, f);
    }
  }
  fmt::print("{}: {} trials, {} kills landed mid-job, {} failures\n", job.name, made, landed, failed);
  return failed == 0 ? 0 : 1;
}

}  // namespace
}  // namespace qir::e2e

int main(int argc, char** argv) {
  const auto options = qir::e2e::trials::parse_options(argc, argv, "trials", 20);
  std::signal(SIGPIPE, SIG_IGN);
  std::mt19937 random(options.seed);
  fmt::print("crash trials, seed {}\n", options.seed);
  int rc = 0;
  for (const auto& job : qir::e2e::kJobs)
    if (options.job.empty() ? job.by_default : options.job == job.name) rc |= qir::e2e::run_trials(job, options, random);
  return rc;
}
