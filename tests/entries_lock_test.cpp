// The goods entries against records that another program holds: `vnl lock` in a process
// of its own, as the store system holds them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/places.h"
#include "common/text.h"
#include "layouts/histmov.h"
#include "layouts/movimen.h"
#include "layouts/movitem.h"
#include "layouts/produto.h"
#include "layouts/testing.h"
#include "platform/records/test_support.h"
#include "platform/user.h"
#include "tests/e2e_support.h"
#include "transfers/entries_job.h"
#include "transfers/job_frame.h"
#include "transfers/testing.h"

namespace qir {
namespace {

namespace mvm = layouts::movimen;
namespace mvi = layouts::movitem;
namespace pro = layouts::produto;
using layouts::testing::all_records;
using layouts::testing::make_store_file;
using layouts::testing::read_record;

class EntriesLockTest : public transfers::testing::TransfersTest {
 protected:
  EntriesLockTest() {
    transfers::register_entries_window(program);
    transfers::testing::make_start_files(paths, "012", "MONITOR");
    std::string product = pro::layout().initial;
    pro::kProCodigo.put(product, "000123");
    pro::kProEstoque.put(product, "0000000000@");
    make_store_file(paths, pro::layout(), {product});
    make_store_file(paths, layouts::histmov::layout());
    make_store_file(paths, mvm::layout());
    make_store_file(paths, mvi::layout());
    put_padded(common.lk(CommonArea::kLkUsuario), "MONITOR");
    common.w_datref = "02032026";
    clock.set(2026, 3, 2, 10, 7, 0);
    reply = "\r\n\nENTRADA:0000000001012345678001000123000001" "0,000\nFIM_FIM|";
  }

  // `vnl lock` holding the record `key` of `layout` for `seconds`, once it holds it.
  std::unique_ptr<records::testing::Child> hold(const layouts::Layout& layout, const std::string& key, int seconds) {
    auto holder = std::make_unique<records::testing::Child>(std::vector<std::string>{
        e2e::bin("vnl").string(), "lock", host(layout.path).string(), key, "--seconds", std::to_string(seconds)});
    EXPECT_EQ(holder->line(), "locked");
    return holder;
  }

  std::string acknowledged() { return qir::testing::read_file(host(places::kEntriesReturn)); }
};

// A product held for 2 s: the lock panel shows, the run waits it out and books the entry
// once.
TEST_F(EntriesLockTest, AProductHeldTwoSecondsIsWaitedForUnderThePanelAndBookedOnce) {
  auto holder = hold(pro::layout(), "000123", 2);
  bool shown = false;
  runtime.set_flush_point([&] {
    auto* w = dynamic_cast<transfers::JobFrame*>(runtime.window(transfers::kEntriesModule));
    if (w != nullptr && w->frm_bloq.visible()) shown = true;
  });
  ASSERT_EQ(runtime.call_form(transfers::kEntriesModule), 0);
  EXPECT_EQ(holder->wait(), 0);  // held until its time was up
  EXPECT_TRUE(shown);
  EXPECT_EQ(pro::kProEstoque.in(read_record(paths, pro::layout(), "000123")), "0000010000@");
  EXPECT_EQ(all_records(paths, mvi::layout()).size(), 1u);
  EXPECT_EQ(all_records(paths, layouts::histmov::layout()).size(), 1u);
  EXPECT_EQ(acknowledged(), "L001=0000000001|&");
  EXPECT_TRUE(front.console_lines.empty());
}

// A header held by the store system counts as present: it is not made again (the run does
// not wait for it), and the item is filed.
TEST_F(EntriesLockTest, AHeldHeaderIsNotMadeAgainAndTheItemIsFiled) {
  std::string header = mvm::layout().initial;
  mvm::kMvmChave.put(header, "10312345678");
  mvm::kMvmUsuario1.put(header, "JOAO");
  make_store_file(paths, mvm::layout(), {header});
  auto holder = hold(mvm::layout(), "10312345678", 60);
  ASSERT_EQ(runtime.call_form(transfers::kEntriesModule), 0);
  // Still held after the run: the run went on without it.
  {
    records::IndexedFile f(host(mvm::layout().path), mvm::layout().attributes);
    ASSERT_TRUE(f.open(records::OpenMode::kUpdate).ok());
    std::string area = header;
    EXPECT_EQ(f.read(area), records::kLocked);
  }
  holder->kill();
  holder->wait();
  EXPECT_EQ(all_records(paths, mvm::layout()), std::vector<std::string>{header});
  const auto items = all_records(paths, mvi::layout());
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(mvi::kMviChave.in(items[0]), "10312345678001");
  EXPECT_EQ(acknowledged(), "L001=0000000001|&");
}

// A run lock that cannot be made (a folder took its name) gives the run up with a console
// line that names the file, the system's reason and the user, never one that says that
// another run holds it; nothing is fetched or booked.
TEST_F(EntriesLockTest, ARunLockThatCannotBeMadeIsSaidAsSuchAndNothingIsBooked) {
  std::filesystem::create_directories(host(places::kEntriesRunLock));
  ASSERT_EQ(runtime.call_form(transfers::kEntriesModule), 0);
  const std::string said = fmt::format(
      "04-ENTRADAS: trava da rodada C:\\VornelInformatica\\Temp\\ENTRADA.LCK não feita (Is a directory; usuário {}): "
      "nada buscado nem lançado",
      platform::effective_user());
  EXPECT_EQ(front.console_lines, std::vector<std::string>{cp1252(said)});
  EXPECT_TRUE(commands.empty());
  EXPECT_TRUE(all_records(paths, mvi::layout()).empty());
}

}  // namespace
}  // namespace qir
