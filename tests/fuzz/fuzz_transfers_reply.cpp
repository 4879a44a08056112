// The transfers reply reader with the transfer table's record action.
//
// Each input is the whole RESPOSTA.TXT. Properties:
// - every record handed over is 40 characters (RESP-REG: the line without its
//   separator), and the reading hands over no more records than the reply could hold;
// - the table stores at most 50 lines: what it stores plus what it counts as ignored
//   is every record handed over, and the stored lines are the first ones, in order;
// - each stored entry holds the record's fields with their last characters plain
//   digits (high four bits 3, low four bits kept), and its invoice fields keep their start values (zeros, blanks);
// - a cut record is counted at most once and only when there is no end tag.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/testing.h"
#include "tests/fuzz/fuzz_support.h"
#include "transfers/transfer_table.h"

namespace qir::fuzz {

int one_input(std::string_view input) {
  static const std::filesystem::path file = scratch() / "RESPOSTA.TXT";
  platform::testing::write_file(file, input);

  transfers::TransferTable table;
  transfers::TransferLineReader reader(table);
  std::vector<std::string> records;
  const transfers::ReplySummary summary = transfers::read_reply(
      file, transfers::kTransferLine,
      [&](std::string_view record) {
        QIR_REQUIRE(record.size() == transfers::kTransferLine.width - 1, "a record of {} characters: {}",
                    record.size(), shown(record));
        records.emplace_back(record);
        reader.store(record);
      },
      [](std::string_view) {});
  QIR_REQUIRE(summary.records == records.size(), "{} records said, {} handed over", summary.records, records.size());
  QIR_REQUIRE(records.size() <= input.size() / (transfers::kTransferLine.width + 1),
              "{} records from {} bytes", records.size(), input.size());
  QIR_REQUIRE(summary.cut <= 1 && !(summary.cut && summary.end_tag), "cut {} with end tag {}", summary.cut,
              summary.end_tag);
  QIR_REQUIRE(reader.read() + reader.ignored() == records.size(), "stored {} + ignored {} of {}", reader.read(),
              reader.ignored(), records.size());
  QIR_REQUIRE(reader.read() == std::min<std::size_t>(records.size(), transfers::kTableEntries),
              "{} lines stored of {}", reader.read(), records.size());
  for (std::size_t k = 1; k <= reader.read(); ++k) {
    const std::string_view entry = std::as_const(table).entry(k);
    const std::string_view rec = records[k - 1];
    for (auto [to, from] : {std::pair{transfers::kTrfId, transfers::kRespId},
                            {transfers::kTrfProduto, transfers::kRespProduto},
                            {transfers::kTrfQtd.at, transfers::kRespQtd},
                            {transfers::kTrfCliente, transfers::kRespCliente}}) {
      const std::string_view stored = to.in(entry), got = from.in(rec);
      QIR_REQUIRE(stored.substr(0, stored.size() - 1) == got.substr(0, got.size() - 1),
                  "entry {} differs from its record: {} / {}", k, shown(stored), shown(got));
      const unsigned char last = static_cast<unsigned char>(stored.back());
      QIR_REQUIRE(last == (0x30 | (static_cast<unsigned char>(got.back()) & 0x0F)),
                  "entry {}: last character {} of {}", k, shown(stored.substr(stored.size() - 1)), shown(got));
    }
    QIR_REQUIRE(transfers::kTrfBooking.in(entry) == "000000000   000", "entry {} booked by the reading: {}", k,
                shown(transfers::kTrfBooking.in(entry)));
  }
  return 0;
}

}  // namespace qir::fuzz
