// The transfers job end to end: MonitorTornaviQIR across 10:00 in virtual time, real
// wget against the site simulator, the store made and read by vnl.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>

#include "common/zoned.h"
#include "layouts/histmov.h"
#include "layouts/notafis.h"
#include "layouts/notaite.h"
#include "layouts/paramet.h"
#include "layouts/produto.h"
#include "layouts/tabencm.h"
#include "catalogue/test_support.h"
#include "platform/records/test_support.h"
#include "tests/catalogue_stores.h"
#include "tests/e2e_support.h"
#include "tests/site_sim.h"
#include "transfers/testing.h"

namespace qir::e2e {
namespace {
namespace fs = std::filesystem;
namespace pro = layouts::produto;
using transfers::testing::product;


// The store of a Tornavi shop: the catalogue's files and the transfers' own, company 036
// with its invoice counter at 100, two products, the NCM record, and the transfers reply.
class TransfersE2E : public CatalogueStores {
 protected:
  TransfersE2E() : CatalogueStores("036") {
    // PARAMET made again, emptied of the catalogue's parameter record.
    for (const char* name : {"PARAMET", "USUARIO", "HISTMOV", "NOTAFIS", "NOTAITE"})
      EXPECT_EQ(vnl({"create", store(name), "--layout", name, "--replace"}).exit_code, 0) << name;
    put("PARAMET", {transfers::testing::parameter()});
    std::string ncm = layouts::tabencm::layout().initial;
    layouts::tabencm::kNcmChave.put(ncm, "1234567801");
    put("TABENCM", {ncm});
    put("PRODUTO", {product("000123"), product("000124")});
    serve("GET_TRANSF_036.txt",
          "xx\n        0000001234000123" "0000012,500" "000456"
          "\n        0000001235000124" "0000001,000" "000456"
          "\n        0000001236000123" "0000002,000" "000789"
          "\nFIM_FIM|");
  }

  void put(const std::string& name, const std::vector<std::string>& records) {
    std::string input;
    for (const std::string& r : records) input += r + "\n";
    EXPECT_EQ(vnl({"put", store(name)}, input).exit_code, 0) << name;
  }
  // The records of the store file `name`, in prime-key order.
  std::vector<std::string> records(const std::string& name) {
    std::vector<std::string> out;
    for (const auto& [key, record] : store_records(arquivos()))
      if (key.starts_with(name + ".VNL/")) out.push_back(record);
    return out;
  }
  RunResult check_at_ten(const SiteSim& site) {
    const fs::path settings = scratch.path() / "settings.toml";
    std::ofstream(settings) << fmt::format("root = \"{}\"\nwget = \"wget\"\ntornavi-host = \"{}\"\n", root.string(),
                                           site.address());
    return run({bin("MonitorTornaviQIR").string(), "--settings", settings.string(), "--at", "2024-03-15T09:59:00",
                "--for", "61s"});
  }
};

// 10:00: the transfers, then the products import, which changes product 000123 and keeps
// the stock that the transfers booked.
TEST_F(TransfersE2E, TheTenOClockCheckBooksThreeLinesForTwoCustomersAndPostsTheReturn) {
  using namespace catalogue::testing;
  serve("GET_SITE_PRODUTOS_036.txt", reply({reply_record("PRODUTO", product_body("000123", "CAFE NOVO"))}));
  SiteSim site(site_options());
  const auto r = check_at_ten(site);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("Transferências ..."), std::string::npos) << r.out;

  const auto headers = records("NOTAFIS");
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(layouts::notafis::kNfsChave.in(headers[0]), "201000000101" "1  " "00C000456");
  EXPECT_EQ(layouts::notafis::kNfsChave.in(headers[1]), "201000000102" "1  " "00C000789");
  EXPECT_EQ(layouts::notafis::kNfsData.in(headers[0]), "20240315");
  const auto items = records("NOTAITE");
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(layouts::notaite::kNfiChave.in(items[1]), "201000000101" "1  " "00C000456" "002");
  const auto products = records("PRODUTO");
  ASSERT_EQ(products.size(), 2u);
  EXPECT_EQ(pro::kProEstoque.in(products[0]), "0000085500@");  // 100 - 12.5 - 2
  EXPECT_EQ(pro::kProDescr1.in(products[0]).substr(0, 9), "CAFE NOVO");
  EXPECT_EQ(pro::kProEstoque.in(products[1]), "0000099000@");  // 100 - 1
  EXPECT_EQ(records("HISTMOV").size(), 3u);
  const std::string parameter = records("PARAMET").at(0);
  EXPECT_EQ(layouts::paramet::kParNumnf.in(std::string_view(parameter)), "000000102");

  EXPECT_EQ(site.posted("WRT_TRANSF"), (std::vector<std::string>{"L001=0000001234|000000101|1  |001|&"
                                                                 "L002=0000001235|000000101|1  |002|&"
                                                                 "L003=0000001236|000000102|1  |001|&"}));
  EXPECT_EQ(first_torn_file(arquivos()), "");
}

// The job alone in the test environment, with the test authority refusing invoice 102:
// a document for 101, an e-mail and two SMS for 102, and a post-back that carries every
// booked line's invoice number whatever the issue gave.
TEST_F(TransfersE2E, TheTestAuthorityRefusesOneInvoiceAndItsNoticesGoOut) {
  SiteSimOptions o = site_options();
  o.host.clear();  // under TESTE: the maker's server, port 59000 of a loopback address of its own
  o.port = 0;
  SiteSim site(o);
  const fs::path settings = scratch.path() / "settings.toml";
  std::ofstream(settings) << fmt::format(
      "root = \"{}\"\nwget = \"wget\"\nmaker-host = \"{}\"\neinvoice = \"fake\"\n"
      "einvoice-fake-refuse = [102]\nNOTICE-SENDER = \"monitor@example.com\"\n"
      "NOTICE-RECIPIENTS-TEST = \"fiscal@example.com;999999999;988888888\"\n",
      root.string(), site.host());
  const auto r = run({bin("MonitorTornaviQIR").string(), "--settings", settings.string(), "--at",
                      "2024-03-15T10:00:00", "--job", "05-TRANSFERENCIAS", "--set", "W-AMBIENTE=TESTE"});
  ASSERT_EQ(r.exit_code, 0) << r.err << r.out;

  const fs::path spool = root / "C" / "VornelInformatica" / "Spool";
  const auto files_in = [&](const char* folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(spool / folder, ec)) out.push_back(platform::testing::read_file(e.path()));
    return out;
  };
  const auto danfes = files_in("DANFE");
  ASSERT_EQ(danfes.size(), 1u) << r.out;
  EXPECT_NE(danfes[0].find("000000101"), std::string::npos);
  const auto mails = files_in("Mail");
  ASSERT_EQ(mails.size(), 1u) << r.out;
  EXPECT_NE(mails[0].find("ERRO NA VALIDACAO DA NF 000000102"), std::string::npos);
  EXPECT_NE(mails[0].find("fiscal@example.com"), std::string::npos);
  std::size_t sms = 0;
  for (const std::string& f : files_in("SMS")) sms += f.size() / 316;
  EXPECT_EQ(sms, 2u);

  const auto headers = records("NOTAFIS");
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_NE(layouts::notafis::kNfsProtocolo.in(headers[0]), std::string(17, ' '));
  EXPECT_EQ(layouts::notafis::kNfsProtocolo.in(headers[1]), std::string(17, ' '));
  EXPECT_EQ(site.posted("WRT_TRANSF"), (std::vector<std::string>{"L001=0000001234|000000101|1  |001|&"
                                                                 "L002=0000001235|000000101|1  |002|&"
                                                                 "L003=0000001236|000000102|1  |001|&"}));
  EXPECT_EQ(first_torn_file(arquivos()), "");
}

// The site fails the download: nothing is booked; the next check books each line once.
TEST_F(TransfersE2E, AFailedDownloadBooksNothingAndTheNextCheckBooksEachLineOnce) {
  {
    SiteSim site(site_options({"--fail", "1:500"}));  // request 1 is the transfers' download
    ASSERT_EQ(check_at_ten(site).exit_code, 0);
    EXPECT_TRUE(records("NOTAITE").empty());
    EXPECT_TRUE(records("HISTMOV").empty());
    for (const std::string& body : site.posted("WRT_TRANSF")) EXPECT_EQ(body, "");  // no line to return
  }
  SiteSim site(site_options());
  ASSERT_EQ(check_at_ten(site).exit_code, 0);
  EXPECT_EQ(records("NOTAITE").size(), 3u);
  EXPECT_EQ(records("HISTMOV").size(), 3u);
  EXPECT_EQ(pro::kProEstoque.in(std::string_view(records("PRODUTO").at(0))), "0000085500@");
  ASSERT_EQ(site.posted("WRT_TRANSF").size(), 1u);
  EXPECT_EQ(site.posted("WRT_TRANSF")[0].size(), 105u);
}

// The site fails the first post-back: the next check books nothing again and sends the
// same return lines.
TEST_F(TransfersE2E, AFailedPostBackIsSentAgainWithoutBookingTwice) {
  {
    // Request 1 is the download, 2 the post-back (the products import of 10:00 comes after).
    SiteSim site(site_options({"--fail", "2:500"}));
    ASSERT_EQ(check_at_ten(site).exit_code, 0);
    EXPECT_EQ(records("NOTAITE").size(), 3u);
  }
  SiteSim site(site_options());
  const auto r = check_at_ten(site);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(records("NOTAITE").size(), 3u);
  EXPECT_EQ(records("NOTAFIS").size(), 2u);
  EXPECT_EQ(records("HISTMOV").size(), 3u);
  const std::string first = records("PRODUTO").at(0);
  EXPECT_EQ(pro::kProEstoque.in(std::string_view(first)), "0000085500@");
  ASSERT_EQ(site.posted("WRT_TRANSF").size(), 1u);
  EXPECT_EQ(site.posted("WRT_TRANSF")[0], "L001=0000001234|000000101|1  |001|&"
                                          "L002=0000001235|000000101|1  |002|&"
                                          "L003=0000001236|000000102|1  |001|&");
}

}  // namespace
}  // namespace qir::e2e

namespace qir::e2e {
namespace {

// The store system rewrites the parameter record and then rests 4 s before its next
// store call (`vnl bump ... --rest-us 4000000`). Its change is committed, and the record
// handed back, before it rests: another process's locked read gets the record at once,
// with the change, and a transfers run started meanwhile books its lines instead of
// giving up on a held parameter record.
TEST_F(TransfersE2E, AStoreSystemRestingAfterARewriteHoldsNoRecord) {
  namespace par = layouts::paramet;
  records::testing::Child bump({bin("vnl").string(), "bump", store("PARAMET"), "1", "--at", "1744:9", "--times", "1",
                                "--pause-us", "1000", "--rest-us", "4000000"});
  // The rewrite has happened once the record reads as changed, or as held ("99").
  records::IndexedFile reader(store("PARAMET"), par::layout().attributes);
  ASSERT_EQ(reader.open(records::OpenMode::kInput), records::kOk);
  std::string area;
  records::Status st;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  do {
    area = par::layout().initial;
    par::kParChave.put(area, par::kRecordKey);
    st = reader.read(area);
  } while (st.ok() && par::kParNumnf.in(std::string_view(area)) == "000000100" &&
           std::chrono::steady_clock::now() < give_up);
  reader.close();
  // A locked read gets the record, changed, well within the holder's rest.
  const auto rewritten = std::chrono::steady_clock::now();
  records::IndexedFile locker(store("PARAMET"), par::layout().attributes);
  ASSERT_EQ(locker.open(records::OpenMode::kUpdate), records::kOk);
  do {
    area = par::layout().initial;
    par::kParChave.put(area, par::kRecordKey);
    st = locker.read(area);
  } while (st == records::kLocked && std::chrono::steady_clock::now() < rewritten + std::chrono::seconds(2));
  const auto waited = std::chrono::steady_clock::now() - rewritten;
  EXPECT_EQ(st, records::kOk);
  EXPECT_LT(waited, std::chrono::seconds(1)) << "the record stayed held while its holder rested";
  EXPECT_EQ(par::kParNumnf.in(std::string_view(area)), "000000101");
  locker.close();

  SiteSim site(site_options());
  const fs::path settings = scratch.path() / "settings.toml";
  std::ofstream(settings) << fmt::format("root = \"{}\"\nwget = \"wget\"\ntornavi-host = \"{}\"\n", root.string(),
                                         site.address());
  const auto r = run({bin("MonitorTornaviQIR").string(), "--settings", settings.string(), "--at",
                      "2024-03-15T10:00:00", "--job", "05-TRANSFERENCIAS", "--set", "W-AMBIENTE=OFICIAL"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.find("sendo acessado"), std::string::npos) << r.out;
  EXPECT_EQ(records("NOTAFIS").size(), 2u) << r.out;
  EXPECT_EQ(bump.wait(), 0);
}

}  // namespace
}  // namespace qir::e2e

namespace qir::e2e {
namespace {

// ---- A stop among the failure notices.

struct NoticeStop {
  const char* name;
  bool mail_ends_within_grace;  // the e-mail under way at the stop ends by itself in time
};
void PrintTo(const NoticeStop& c, std::ostream* out) { *out << c.name; }

// Invoices 101 and 102 both refused, so each owes an e-mail and two SMS; the e-mails go
// through a sendmail stand-in that keeps each message it is given as "<pid>.part",
// renamed "<pid>.eml" when it ends with 0. Held, it first says that it started (its pid
// into the FIFO "started") and then waits for a line on the FIFO "go".
class NoticesAtAStop : public TransfersE2E, public ::testing::WithParamInterface<NoticeStop> {
 protected:
  NoticesAtAStop() {
    fs::create_directories(mail());
    EXPECT_EQ(::mkfifo((scratch.path() / "started").c_str(), 0600), 0);
    EXPECT_EQ(::mkfifo((scratch.path() / "go").c_str(), 0600), 0);
  }
  fs::path mail() const { return scratch.path() / "mail"; }
  void sendmail(bool held) const {
    std::string script = fmt::format("#!/bin/sh\nf=\"{}/$$\"\ncat > \"$f.part\"\n", mail().string());
    if (held)
      script += fmt::format("echo $$ > \"{0}/started\"\nread go < \"{0}/go\"\n", scratch.path().string());
    script += "mv \"$f.part\" \"$f.eml\"\n";
    platform::testing::write_file(scratch.path() / "sendmail", script);
    fs::permissions(scratch.path() / "sendmail", fs::perms::owner_all);
  }
  std::vector<std::string> transfers_job(const SiteSim& site) const {
    const fs::path settings = scratch.path() / "settings.toml";
    platform::testing::write_file(
        settings, fmt::format("root = \"{}\"\nwget = \"wget\"\nmaker-host = \"{}\"\neinvoice = \"fake\"\n"
                              "einvoice-fake-refuse = [101, 102]\nNOTICE-SENDER = \"monitor@example.com\"\n"
                              "NOTICE-RECIPIENTS-TEST = \"fiscal@example.com;999999999;988888888\"\n"
                              "mail = \"sendmail\"\nsendmail = \"{}\"\ncommand-timeout = 60\n",
                              root.string(), site.host(), (scratch.path() / "sendmail").string()));
    return {bin("MonitorTornaviQIR").string(), "--settings", settings.string(), "--at", "2024-03-15T10:00:00",
            "--job", "05-TRANSFERENCIAS", "--set", "W-AMBIENTE=TESTE"};
  }
  // How many kept messages, of those ended with 0 (".eml") or not (".part"), name the invoice.
  int mails(const std::string& ending, std::string_view invoice) const {
    int n = 0;
    for (const auto& e : fs::directory_iterator(mail()))
      if (e.path().extension() == ending &&
          platform::testing::read_file(e.path()).find(fmt::format("ERRO NA VALIDACAO DA NF {}", invoice)) !=
              std::string::npos)
        ++n;
    return n;
  }
  // How many SMS of the spool name the invoice.
  int sms(std::string_view invoice) const {
    int n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(root / "C" / "VornelInformatica" / "Spool" / "SMS", ec)) {
      const std::string text = platform::testing::read_file(e.path());
      const std::string wanted = fmt::format("ERRO NA VALIDACAO DA NF {}", invoice);
      for (auto at = text.find(wanted); at != std::string::npos; at = text.find(wanted, at + 1)) ++n;
    }
    return n;
  }
};

// The stop comes while invoice 101's e-mail is being sent. No sendmail starts after it:
// 102's notices wait for the next run. An e-mail that ends within the grace has gone,
// so 101 gets its SMS and owes nothing; one that does not is ended, and 101 gets no SMS
// either. The next run sends what the stop kept back: in the end each invoice has had
// one e-mail and two SMS.
TEST_P(NoticesAtAStop, NoNoticeStartsAfterItAndTheNextRunSendsWhatItKeptBackOnce) {
  const NoticeStop& c = GetParam();
  SiteSimOptions o = site_options({"--drop-returned"});
  o.host.clear();  // under TESTE: the maker's server, port 59000 of a loopback address of its own
  o.port = 0;
  SiteSim site(o);
  sendmail(true);
  RunningProgram monitor(transfers_job(site), scratch.path() / "err.txt");
  {
    std::ifstream started(scratch.path() / "started");  // opens once the stand-in has started
    pid_t sender = 0;
    ASSERT_TRUE(started >> sender);
  }
  monitor.signal(SIGTERM);
  ASSERT_TRUE(signal_taken(monitor.pid(), SIGTERM, std::chrono::seconds(60)));
  if (c.mail_ends_within_grace) std::ofstream(scratch.path() / "go") << "go\n";
  const auto status = monitor.wait(std::chrono::seconds(30));
  ASSERT_TRUE(status) << "a notice was started after the stop";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_EQ(mails(".eml", "000000101"), c.mail_ends_within_grace ? 1 : 0);
  EXPECT_EQ(mails(".part", "000000101"), c.mail_ends_within_grace ? 0 : 1);
  EXPECT_EQ(sms("000000101"), c.mail_ends_within_grace ? 2 : 0);
  EXPECT_EQ(mails(".eml", "000000102") + mails(".part", "000000102"), 0);
  EXPECT_EQ(sms("000000102"), 0);

  sendmail(false);
  const RunResult next = run(transfers_job(site));
  EXPECT_EQ(next.exit_code, 0) << next.err;
  for (const char* invoice : {"000000101", "000000102"}) {
    EXPECT_EQ(mails(".eml", invoice), 1) << invoice;
    EXPECT_EQ(sms(invoice), 2) << invoice;
  }
  EXPECT_EQ(records("NOTAFIS").size(), 2u);  // nothing booked twice
}

INSTANTIATE_TEST_SUITE_P(Stops, NoticesAtAStop,
                         ::testing::Values(NoticeStop{"MailEndsWithinTheGrace", true},
                                           NoticeStop{"MailOutlivesTheGrace", false}),
                         [](const ::testing::TestParamInfo<NoticeStop>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qir::e2e
