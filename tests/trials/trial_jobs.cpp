#include "tests/trials/trial_jobs.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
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
    c.told_needs[fmt::format("{:010}", e + 1)] = {"MOVITEM.VNL/103" + document + item, "PRODUTO.VNL/" + product,
                                                  "HISTMOV.VNL/" + product + "202603021000000"};
  }
  fs::create_directories(c.root() / "C" / "VornelInformatica" / "Temp");
  fs::create_directories(c.outbox());
  platform::testing::write_file(c.replies() / "GET_ENTRADA_A01.txt", reply + "\nFIM_FIM|");
}

std::vector<std::string> entries_command(const Case&, const fs::path& settings) {
  return {bin("MonitorTornaviQIR").string(), "--settings", settings.string(), "--job", "04-ENTRADAS",
          "--at", "2026-03-02T10:00:00", "--set", "W-DATREF=02032026"};
}

// The ids of the entries acknowledged in the posted RETOENT.TXT bodies: "Lnnn=" + id + "|&" each.
std::vector<std::string> entries_acknowledged(const fs::path& posts) {
  std::vector<std::string> ids;
  for (const auto& name : platform::testing::file_names(posts)) {
    if (!name.ends_with("-WRT_ENTRADA.body")) continue;
    const std::string body = platform::testing::read_file(posts / name);
    for (std::size_t at = body.find('='); at != std::string::npos; at = body.find('=', at + 1))
      ids.push_back(body.substr(at + 1, 10));
  }
  return ids;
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

// Edition A sends its sales once, and the sums of the last days with every "VENDASG"
// run; edition B sends each movement once, in the sums of its product and day.
bool sale_line(std::string_view line) { return !line.starts_with("VENDAS|"); }
bool movement_line(std::string_view line) { return line.starts_with("VENDAS|"); }
// The register export sends every register again with every run.
bool register_line(std::string_view) { return false; }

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

// The case's own settings file `name`: the harness's, with the simulator as the maker's
// server too (its host, without the port), and `more`.
fs::path settings_with_maker(const Case& c, const fs::path& settings, std::string_view name, std::string_view more) {
  const std::string common = platform::testing::read_file(settings);
  const std::size_t at = common.find("tornavi-host = \"") + 16;
  const std::string host = common.substr(at, common.find(':', at) - at);
  const fs::path own = c.dir / name;
  platform::testing::write_file(own, common + fmt::format("maker-host = \"{}\"\n{}", host, more));
  return own;
}

// The run at 10:00 of 15 March 2024 with settings `more` beside the harness's.
std::vector<std::string> transfers_run(const fs::path& settings) {
  return {bin("MonitorTornaviQIR").string(), "--settings", settings.string(), "--job", "05-TRANSFERENCIAS",
          "--at", "2024-03-15T10:00:00", "--set", "W-AMBIENTE=TESTE", "--set", "W-DATREF=15032024"};
}

// The run with its own settings: the harness's, with the simulator as the maker's
// server, the test authority and the notices' addresses.
std::vector<std::string> transfers_command(const Case& c, const fs::path& settings) {
  return transfers_run(settings_with_maker(c, settings, "transfers.toml",
                                           "einvoice = \"fake\"\neinvoice-fake-refuse = [103]\n"
                                           "NOTICE-SENDER = \"monitor@example.com\"\n"
                                           "NOTICE-RECIPIENTS-TEST = \"fiscal@example.com;999999999;988888888\"\n"));
}

// ---- The transfers with their notices through sendmail: the test authority refuses
// four of the ten invoices, and each of those gets an e-mail through the sendmail
// stand-in (a script of the case that keeps each message, ".part" while it reads it and
// ".eml" once it has it all, and notes its start) and two SMS in the spool.
const std::vector<std::string> kRefusedInvoices = {"000000101", "000000104", "000000107", "000000110"};

fs::path mail_folder(const Case& c) { return c.dir / "mail"; }

std::vector<std::string> transfers_notices_command(const Case& c, const fs::path& settings) {
  const fs::path sendmail = c.dir / "sendmail";
  fs::create_directories(mail_folder(c));
  platform::testing::write_file(sendmail, fmt::format("#!/bin/sh\nf=\"{0}/$$\"\necho $$ >> \"{0}/started\"\n"
                                                      "cat > \"$f.part\"\nsleep 0.05\nmv \"$f.part\" \"$f.eml\"\n",
                                                      mail_folder(c).string()));
  fs::permissions(sendmail, fs::perms::owner_all);
  return transfers_run(settings_with_maker(
      c, settings, "transfers.toml",
      fmt::format("einvoice = \"fake\"\neinvoice-fake-refuse = [101, 104, 107, 110]\n"
                  "NOTICE-SENDER = \"monitor@example.com\"\n"
                  "NOTICE-RECIPIENTS-TEST = \"fiscal@example.com;999999999;988888888\"\n"
                  "mail = \"sendmail\"\nsendmail = \"{}\"\n",
                  sendmail.string())));
}

// ---- The whole monitor of edition B on the transfers' case, through the check of 10:00
// (the goods entries, the transfers, the products import, the upload), with its own
// server (no W-AMBIENTE: the e-invoice's test authority leaves every invoice
// unauthorised, and each gets its notices, spooled).
std::vector<std::string> monitor_b_command(const Case& c, const fs::path& settings) {
  return {bin("MonitorTornaviQIR").string(),
          "--settings",
          settings_with_maker(c, settings, "monitor.toml",
                              "einvoice = \"fake\"\nNOTICE-SENDER = \"monitor@example.com\"\n"
                              "NOTICE-RECIPIENTS-PROD = \"fiscal@example.com;999999999;988888888\"\n")
              .string(),
          "--front-end",
          "console",
          "--at",
          "2024-03-15T09:59:05",
          "--for",
          "65s"};
}

// How many times `text` stands in the files of `folder` whose names end with `ending`.
int times_in(const fs::path& folder, std::string_view ending, const std::string& text) {
  int n = 0;
  for (const auto& name : names_in(folder)) {
    if (!name.ends_with(ending)) continue;
    const std::string bytes = platform::testing::read_file(folder / name);
    for (auto at = bytes.find(text); at != std::string::npos; at = bytes.find(text, at + 1)) ++n;
  }
  return n;
}

// Each refused invoice's notices: one e-mail and two SMS once the next run has ended, at
// most that before it; a run ended at once may have had one whole and go again.
std::vector<std::string> notice_faults(const Case&, const Case& c, const fs::path&, bool ended_at_once, bool settled) {
  std::vector<std::string> faults;
  const fs::path sms = c.root() / "C" / "VornelInformatica" / "Spool" / "SMS";
  const int most = ended_at_once ? 2 : 1;
  for (const std::string& invoice : kRefusedInvoices) {
    const std::string text = "ERRO NA VALIDACAO DA NF " + invoice;
    const int mails = times_in(mail_folder(c), ".eml", text), texts = times_in(sms, "", text);
    if (mails > most || (settled && mails < 1))
      faults.push_back(fmt::format("invoice {}: {} e-mails", invoice, mails));
    if (texts > 2 * most || (settled && texts < 2))
      faults.push_back(fmt::format("invoice {}: {} SMS", invoice, texts));
  }
  return faults;
}

// ---- The uploads: the case's outbox files, each of bytes of its own, one in four of
// them 1 MiB (a post that a stop can come in), to the site; edition A's and B's upload
// to their own servers, the uploader's to the maker's. Each reaches the site once.
void prepare_upload(Case& c, int files) {
  fs::create_directories(c.outbox());
  fs::create_directories(c.store());
  fs::create_directories(c.replies());
  for (int i = 0; i < files; ++i) {
    std::string body;
    const std::string line = fmt::format("L001=VENDAS|{:06}|20240229|265|00000025000|000000833|000001000|&", i);
    do body += line;
    while (i % 4 == 1 && body.size() < (1u << 20));
    platform::testing::write_file(c.outbox() / fmt::format("20240301081000{:02}.txt", i), body);
  }
}
void prepare_upload_a(Case& c) { prepare_upload(c, 8); }
void prepare_upload_b(Case& c) { prepare_upload(c, 10); }
void prepare_uploader_upload(Case& c) { prepare_upload(c, 12); }

std::vector<std::string> upload_a_command(const Case&, const fs::path& settings) {
  return {bin("MonitorValmeraQIR").string(), "--settings", settings.string(), "--job", "03-ENVIAR"};
}
std::vector<std::string> upload_b_command(const Case&, const fs::path& settings) {
  return {bin("MonitorTornaviQIR").string(), "--settings", settings.string(), "--job", "03-ENVIAR"};
}
std::vector<std::string> uploader_upload_command(const Case& c, const fs::path& settings) {
  return {bin("QirNuvemSubir").string(), "--settings", settings_with_maker(c, settings, "uploader.toml", "").string(),
          "--job", "02-ENVIAR"};
}

// Each outbox file of the case in the outbox as it was, or at the site, once; after the
// next run at the site once and gone from the outbox. A run ended at once may have had
// one at the site whole and not deleted it: that one goes again.
std::vector<std::string> upload_faults(const Case& model, const Case& c, const fs::path& posts, bool ended_at_once,
                                       bool settled) {
  std::vector<std::string> faults;
  std::map<std::string, int> at_site;
  for (const auto& name : names_in(posts))
    if (name.ends_with("-WRT_BANCO.body")) ++at_site[platform::testing::read_file(posts / name)];
  const int most = ended_at_once ? 2 : 1;
  for (const auto& name : names_in(model.outbox())) {
    const std::string bytes = platform::testing::read_file(model.outbox() / name);
    const bool left = fs::exists(c.outbox() / name);
    if (left && platform::testing::read_file(c.outbox() / name) != bytes) faults.push_back("changed in the outbox: " + name);
    const int sent = at_site[bytes];
    if (settled && left) faults.push_back("left in the outbox: " + name);
    if (sent + (left ? 1 : 0) == 0) faults.push_back("lost: " + name);
    if (sent + (left && !settled ? 1 : 0) > most)
      faults.push_back(fmt::format("{}: {} times at the site{}", name, sent, left ? ", and in the outbox" : ""));
  }
  return faults;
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
    {"goods entries", prepare_entries, entries_command, nullptr, true, {}, false, nullptr, nullptr, nullptr,
     entries_acknowledged, true},
    {"catalogue import", prepare_catalogue, catalogue_command},
    {"sales export A", prepare_sales, sales_command_a, sales_marks_without_lines, true, {}, false, nullptr, nullptr,
     sale_line, nullptr, false, nullptr, true},
    {"sales export A, two at once", prepare_sales, sales_command_a, sales_marks_without_lines, true, {}, false, nullptr,
     nullptr, sale_line, nullptr, false, sales_command_a},
    {"sales export B", prepare_sales, sales_command_b, sales_marks_without_lines, true, {}, false, nullptr, nullptr,
     movement_line},
    {"register export", prepare_register, register_command, register_faults, true, {}, false, nullptr, nullptr,
     register_line},
    {"transfers", prepare_transfers, transfers_command, nullptr, true, {"--drop-returned"}, true, transfers_told,
     transfers_next_run_faults, nullptr, nullptr, true},
    {"transfers, notices by sendmail", prepare_transfers, transfers_notices_command, nullptr, true, {"--drop-returned"},
     true, transfers_told, transfers_next_run_faults, nullptr, nullptr, true, nullptr, false, true, false,
     notice_faults},
    {"monitor B at 10:00", prepare_transfers, monitor_b_command, nullptr, true, {"--drop-returned"}, true,
     transfers_told, transfers_next_run_faults, nullptr, nullptr, true, nullptr, false, true},
    {"upload A", prepare_upload_a, upload_a_command, nullptr, true, {}, false, nullptr, nullptr, nullptr, nullptr,
     false, nullptr, false, true, true, upload_faults},
    {"upload B", prepare_upload_b, upload_b_command, nullptr, true, {}, false, nullptr, nullptr, nullptr, nullptr,
     false, nullptr, false, true, true, upload_faults},
    {"uploader upload", prepare_uploader_upload, uploader_upload_command, nullptr, true, {}, true, nullptr, nullptr,
     nullptr, nullptr, false, nullptr, false, true, true, upload_faults},
};

}  // namespace

std::span<const CrashJob> trial_jobs(bool stop_trials) {
  // The jobs of the stop trials alone come last.
  const std::span<const CrashJob> all(kJobs);
  if (stop_trials) return all;
  return all.first(std::find_if(all.begin(), all.end(), [](const CrashJob& job) { return job.stops_only; }) - all.begin());
}

std::vector<std::string> trial_job_names(bool stop_trials) {
  std::vector<std::string> names;
  for (const CrashJob& job : trial_jobs(stop_trials)) names.emplace_back(job.name);
  return names;
}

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

std::vector<std::string> faults_after_cut(const CrashJob& job, const Case& c, const Records& before,
                                          const Records& after, const std::vector<std::string>& outbox_before) {
  std::vector<std::string> faults;
  if (std::string torn = first_torn_file(c.store()); !torn.empty()) faults.push_back("not whole: " + torn);
  if (job.next_run_faults) return faults;
  const Records now = store_records(c.store());
  for (const auto& [key, record] : now) {
    const auto b = before.find(key), a = after.find(key);
    if (!(b != before.end() && b->second == record) && !(a != after.end() && a->second == record))
      faults.push_back("torn or foreign record " + key);
  }
  for (const auto& [key, record] : before)
    if (!now.count(key)) faults.push_back("lost record " + key);
  for (const auto& [file, keys] : c.change_order) {
    bool changed = true;
    for (const auto& k : keys) {
      const std::string key = file + "/" + k;
      const auto n = now.find(key);
      const bool done = n != now.end() && n->second == after.at(key);
      const bool untouched = before.count(key) ? n != now.end() && n->second == before.at(key) : n == now.end();
      if (done && !changed) {
        faults.push_back(fmt::format("{}: a change after one that is missing ({})", file, k));
        break;
      }
      if (!done && untouched) changed = false;
    }
  }
  if (job.uploads) {
    // The job's own check (delivery_faults) follows the outbox as it empties.
  } else if (job.outbox_job_faults) {
    for (const auto& fault : job.outbox_job_faults(c)) faults.push_back(fault);
    for (const auto& name : outbox_before)
      if (!fs::exists(c.outbox() / name)) faults.push_back("an outbox file lost: " + name);
  } else if (platform::testing::file_names(c.outbox()) != outbox_before) {
    faults.push_back("the outbox changed");
  }
  return faults;
}

std::vector<std::string> outbox_lines_in(const fs::path& folder, std::string_view ending,
                                         std::vector<std::string>& faults) {
  std::vector<std::string> lines;
  for (const auto& name : names_in(folder)) {
    if (!name.ends_with(ending)) continue;
    std::vector<std::string> file_lines;
    if (!sales::testing::read_outbox_lines(platform::testing::read_file(folder / name), file_lines))
      faults.push_back("a torn file: " + name);
    lines.insert(lines.end(), file_lines.begin(), file_lines.end());
  }
  return lines;
}

std::vector<std::string> sent_once_faults(const CrashJob& job, const std::vector<std::string>& clean,
                                          const std::vector<std::string>& received) {
  std::vector<std::string> faults;
  if (!job.sent_once) return faults;
  std::map<std::string, int> sent, came;
  for (const auto& line : clean) ++sent[line];
  for (const auto& line : received) ++came[line];
  auto head = [](const std::string& line) { return line.substr(0, 40); };
  for (const auto& [line, n] : came) {
    const auto s = sent.find(line);
    if (s == sent.end())
      faults.push_back("foreign: " + head(line));
    else if (job.sent_once(line) && n > s->second)
      faults.push_back(fmt::format("sent twice: {} ({} times)", head(line), n));
  }
  for (const auto& [line, n] : sent)
    if (!came.count(line)) faults.push_back("lost: " + head(line));
  return faults;
}

std::vector<std::string> told_faults(const CrashJob& job, const Case& c, const fs::path& posts, const Records& after) {
  std::vector<std::string> faults;
  if (!job.told) return faults;
  const Records now = store_records(c.store());
  for (const auto& word : job.told(posts)) {
    const auto needs = c.told_needs.find(word);
    if (needs == c.told_needs.end()) {
      faults.push_back("told the site of what it never had: " + word);
      continue;
    }
    for (const auto& key : needs->second) {
      const auto n = now.find(key), a = after.find(key);
      if (n == now.end() || a == after.end() || n->second != a->second)
        faults.push_back(fmt::format("told the site of {} without {}", word, key));
    }
  }
  return faults;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::error_code ec;
  return fs::exists(folder, ec) ? platform::testing::file_names(folder) : std::vector<std::string>{};
}

void copy_case(const Case& from, const Case& to) {
  fs::remove_all(to.dir);
  fs::copy(from.dir, to.dir, fs::copy_options::recursive);
}

}  // namespace qir::e2e
