// The transfers job against the store system's stand-in in another process (`vnl lock`
// holding a record), and a whole run whose e-mail spool cannot be written.
#include <gtest/gtest.h>

#include <filesystem>

#include <fmt/format.h>

#include "common/places.h"
#include "common/text.h"
#include "layouts/notaite.h"
#include "layouts/paramet.h"
#include "layouts/produto.h"
#include "layouts/testing.h"
#include "outside/libraries.h"
#include "platform/records/test_support.h"
#include "tests/e2e_support.h"
#include "transfers/testing.h"

namespace qir {
namespace {

namespace pro = layouts::produto;

std::string reply_of(const std::vector<std::string>& lines) {
  std::string r = "xx";
  for (const std::string& l : lines) r += "\n        " + l;
  return r + "\nFIM_FIM|";
}

class TransfersJobLocks : public transfers::testing::TransfersJobTest {
 protected:
  // `vnl lock` holding the record `key` of `layout` for `seconds`.
  records::testing::Child hold(const layouts::Layout& layout, std::string key, int seconds) {
    return records::testing::Child({e2e::bin("vnl").string(), "lock", host(layout.path).string(), key, "--seconds",
                                    std::to_string(seconds)});
  }
  // Notes whether the job's lock panel is up at any flush point (the panel's waits pass
  // through one).
  void watch_panel() {
    runtime.set_flush_point([this] {
      auto* w = static_cast<transfers::JobFrame*>(runtime.window(transfers::kTransfersModule));
      if (w && w->is_open() && w->frm_bloq.visible()) panel_shown = true;
    });
  }
  bool panel_shown = false;
};

// The parameter record held by the store system: the job gives up at once with its
// message, and nothing is asked of the site.
TEST_F(TransfersJobLocks, AParameterRecordHeldByAnotherProgramGivesTheJobUp) {
  auto holder = hold(layouts::paramet::layout(), std::string(layouts::paramet::kRecordKey), 2);
  ASSERT_EQ(holder.line(), "locked");
  reply = reply_of({"0000001234000123" "0000001,000" "000456"});
  run();
  EXPECT_EQ(front.message_boxes, std::vector<std::string>{cp1252("Arquivo de Parâmetros sendo acessado !!!")});
  EXPECT_EQ(front.message_box_styles, std::vector<int>{forms::MessageStyle::kStop});
  EXPECT_TRUE(commands.empty());
  EXPECT_TRUE(items().empty());
  EXPECT_EQ(holder.wait(), 0);
}

// A product held for 2 s by the store system: the lock panel is shown while the job
// waits, then the line is booked, once.
TEST_F(TransfersJobLocks, AProductHeldByAnotherProgramIsWaitedForThenBookedOnce) {
  auto holder = hold(pro::layout(), "000123", 2);
  ASSERT_EQ(holder.line(), "locked");
  watch_panel();
  reply = reply_of({"0000001234000123" "0000001,000" "000456"});
  run();
  EXPECT_EQ(holder.wait(), 0);  // the lock was held until its time was up
  EXPECT_TRUE(panel_shown);
  ASSERT_EQ(items().size(), 1u);
  EXPECT_EQ(layouts::notaite::kNfiProduto.in(std::string_view(items()[0])), "000123");
  EXPECT_EQ(stock("000123"), "0000099000@");
  EXPECT_EQ(history().size(), 1u);
  EXPECT_EQ(returned(), "L001=0000001234|000000101|1  |001|&");
}

// The store system changes the company name (`vnl bump` on its digits) while the job,
// between its second and third invoice, waits for a product that `vnl lock` holds: the
// third invoice reads the parameter record again, and its counter's rewrite keeps the
// new name.
TEST_F(TransfersJobLocks, ANameChangedByTheStoreSystemBetweenInvoicesSurvives) {
  namespace par = layouts::paramet;
  std::string named = parameter;
  par::kParNomeemp.put(named, "LOJA 0001");
  layouts::testing::make_store_file(paths, par::layout(), {named});
  auto holder = hold(pro::layout(), "000124", 1);
  ASSERT_EQ(holder.line(), "locked");
  bool bumped = false;
  runtime.set_flush_point([&] {
    auto* w = static_cast<transfers::JobFrame*>(runtime.window(transfers::kTransfersModule));
    if (bumped || !w || !w->is_open() || !w->frm_bloq.visible()) return;
    bumped = true;
    records::testing::Child bump({e2e::bin("vnl").string(), "bump", host(par::layout().path).string(),
                                  std::string(par::kRecordKey), "--at",
                                  fmt::format("{}:4", par::kParNomeemp.pos + 5), "--times", "1"});
    EXPECT_EQ(bump.wait(), 0);
  });
  reply = reply_of({"0000001234000123" "0000001,000" "000456", "0000001235000124" "0000001,000" "000789",
                    "0000001236000125" "0000001,000" "000790"});
  run();
  EXPECT_EQ(holder.wait(), 0);
  ASSERT_TRUE(bumped);
  EXPECT_EQ(returned(), "L001=0000001234|000000101|1  |001|&"
                        "L002=0000001235|000000102|1  |001|&"
                        "L003=0000001236|000000103|1  |001|&");
  std::string expected = named;
  par::kParNomeemp.put(expected, "LOJA 0002");
  par::kParNumnf.put(expected, "000000103");
  EXPECT_EQ(layouts::testing::read_record(paths, par::layout(), std::string(par::kRecordKey)), expected);
}

// Nothing lost: with the e-mail spool unwritable, the refused invoice's SMS are still
// spooled, the console names the mail that did not go, the return is posted, and
// "Fim do processo ..." ends the run.
TEST_F(TransfersJobLocks, AnUnwritableMailSpoolLosesNoSmsAndTheReturnIsPosted) {
  outside::register_libraries(program);
  use_test_authority({"000000101"});
  qir::testing::write_file(host(places::kMailSpool), "a file where the folder should be");
  reply = reply_of({"0000001234000123" "0000001,000" "000456", "0000001235000124" "0000001,000" "000789"});
  run();
  std::size_t sms = 0;
  for (const auto& e : std::filesystem::directory_iterator(host(places::kSmsSpool)))
    sms += qir::testing::read_file(e.path()).size() / 316;
  EXPECT_EQ(sms, 2u);
  std::vector<std::string> missed;
  for (const std::string& line : front.console_lines)
    if (line.starts_with("AUXMAIL:")) missed.push_back(line.substr(0, 50));
  EXPECT_EQ(missed, std::vector<std::string>{"AUXMAIL: e-mail \"ERRO NA VALIDACAO DA NF 000000101"});
  EXPECT_EQ(returned(), "L001=0000001234|000000101|1  |001|&"
                        "L002=0000001235|000000102|1  |001|&");
  EXPECT_EQ(front.status_lines.back(), "Fim do processo ...");
}

}  // namespace
}  // namespace qir
