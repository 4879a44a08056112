// Register export throughput: a store of 100,000 products, 50,000 customers and 10,000
// suppliers (with a few table records and 25,000 sale items of 5,000 products) exported
// by the uploader's 01-GERAR window, first in the "GERAL" run (every product), then in
// the "COM_VENDA" run (the sold-flag marking, then the sold products only). Prints the
// outbox lines and bytes of each run and its lines per second. The log lines go to a
// real daily log, as in the program.
//
//   bench_register_export [PRODUCTS [CUSTOMERS [SUPPLIERS]]] [--backlog N]
//
// With --backlog N, N files wait in the outbox through both runs (bench/backlog.h).
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "bench/backlog.h"
#include "common/common_area.h"
#include "common/program.h"
#include "common/settings.h"
#include "layouts/autoite.h"
#include "layouts/cliente.h"
#include "layouts/code_tables.h"
#include "layouts/fornece.h"
#include "layouts/produto.h"
#include "layouts/tabencm.h"
#include "layouts/testing.h"
#include "monitor/log_writer.h"
#include "platform/forms/testing.h"
#include "platform/testing.h"
#include "uploader/export_files.h"
#include "uploader/register_export.h"

using namespace qir;
namespace fs = std::filesystem;

namespace {

// Builds n records in order, each a copy of the layout's initial image filled by fill(r, i) with i
// running from 1 to n, so the generated codes start at 000001.
template <typename Fill>
std::vector<std::string> records(const layouts::Layout& layout, int n, Fill fill) {
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(n));
  for (int i = 1; i <= n; ++i) {
    std::string r = layout.initial;
    fill(r, i);
    out.push_back(std::move(r));
  }
  return out;
}

// Creates each of the kStoreFiles export files from its layout without records, then writes 50
// records to every code table, 500 NCM records carrying the states SP and RJ, and the generated
// products, customers, suppliers and sale items.
void make_store(const platform::Paths& paths, int products, int customers, int suppliers) {
  using namespace layouts;
  for (std::size_t i = 0; i < uploader::kStoreFiles; ++i)
    testing::make_store_file(paths, uploader::ExportFiles::layout(static_cast<uploader::StoreFile>(i)));
  for (code_tables::Table t : code_tables::kTables)
    testing::make_store_file(paths, code_tables::layout(t), records(code_tables::layout(t), 50, [](std::string& r, int i) {
                               code_tables::kTabCodigo.put(r, fmt::format("{:03}", i));
                               code_tables::kTabDescricao.put(r, fmt::format("DESCRICAO {} & CIA", i));
                             }));
  testing::make_store_file(paths, tabencm::layout(), records(tabencm::layout(), 500, [](std::string& r, int i) {
                             tabencm::kNcmCodigo.put(r, fmt::format("{:08}", i));
                             tabencm::kNcmEstados.field(1, tabencm::kNcmUf).put(r, "SP");
                             tabencm::kNcmEstados.field(2, tabencm::kNcmUf).put(r, "RJ");
                           }));
  testing::make_store_file(paths, produto::layout(), records(produto::layout(), products, [](std::string& r, int i) {
                             produto::kProCodigo.put(r, fmt::format("{:06}", i));
                             produto::kProCodalt1.put(r, fmt::format("789{:010}", i));
                             produto::kProDescr1.put(r, fmt::format("PRODUTO DE TESTE {} | KG", i));
                             produto::kProEstoque.put(r, "0000012000@");
                             produto::kProVendido.put(r, "S");
                           }));
  testing::make_store_file(paths, cliente::layout(), records(cliente::layout(), customers, [](std::string& r, int i) {
                             cliente::kCliCodigo.put(r, fmt::format("{:06}", i));
                             cliente::kCliDocumento.put(r, fmt::format("{:011}", i));
                             cliente::kCliNome.put(r, fmt::format("CLIENTE {}", i));
                             cliente::kCliData.put(r, "25122024");
                           }));
  testing::make_store_file(paths, fornece::layout(), records(fornece::layout(), suppliers, [](std::string& r, int i) {
                             fornece::kForCodigo.put(r, fmt::format("{:06}", i));
                             fornece::kForDocumento.put(r, fmt::format("{:014}", i));
                             fornece::kForNome.put(r, fmt::format("FORNECEDOR {}", i));
                           }));
  // Capping at 5000 and at the product count means a store of fewer than 5000 products has all of
  // them sold.
  const int sold = std::min(5000, products);
  // Five items a sale; the items name `sold` products spread over the whole file.
  testing::make_store_file(paths, autoite::layout(),
                           records(autoite::layout(), 5 * sold, [sold, products](std::string& r, int i) {
                             // Five items per sale: i = 7 gives sale 00000002 and item 002.
                             autoite::kAuiVenda.put(r, fmt::format("{:08}", (i - 1) / 5 + 1));
                             autoite::kAuiItem.put(r, fmt::format("{:03}", (i - 1) % 5 + 1));
                             // The step is products / sold: with 100,000 products and 5,000 sold
                             // it is 20, so i = 1 names product 000001, i = 2 names 000021, i =
                             // 5000 names 099981 and i = 5001 wraps back to 000001. Each product
                             // therefore appears in five items, and the integer division keeps
                             // every code at or below the product count.
                             autoite::kAuiProduto.put(r, fmt::format("{:06}", ((i - 1) % sold) * (products / sold) + 1));
                           }));
}

// The lines and bytes of the run's outbox files, which are then removed (the backlog
// stays).
std::pair<std::size_t, std::uintmax_t> take_outbox(const fs::path& folder) {
  std::size_t lines = 0;
  std::uintmax_t bytes = 0;
  for (const auto& e : fs::directory_iterator(folder)) {
    // Skipping the backlog files keeps them out of the count and in the folder for the next run.
    if (bench::in_backlog(e.path().filename().string())) continue;
    const std::string content = platform::testing::read_file(e.path());
    // Each '&' in a file counts as one line.
    lines += static_cast<std::size_t>(std::count(content.begin(), content.end(), '&'));
    bytes += content.size();
    // Removing the run's files here means the next run's count holds only its own output.
    fs::remove(e.path());
  }
  return {lines, bytes};
}

}  // namespace

int main(int argc, char** argv) {
  int counts[3] = {100000, 50000, 10000};  // products, customers, suppliers
  long backlog = 0;
  // Up to three bare numbers fill products, customers and suppliers in that order. --backlog takes
  // the next argument. A fourth number, any other dash option, or a trailing --backlog with no
  // value prints the usage line and exits with 2. A value that atoi or atol cannot read becomes 0.
  for (int i = 1, given = 0; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--backlog" && i + 1 < argc) {
      backlog = std::atol(argv[++i]);
    } else if (given < 3 && !a.starts_with("-")) {
      counts[given++] = std::atoi(argv[i]);
    } else {
      fmt::print(stderr, "usage: bench_register_export [PRODUCTS [CUSTOMERS [SUPPLIERS]]] [--backlog N]\n");
      return 2;
    }
  }
  const auto [products, customers, suppliers] = counts;
  const platform::testing::ScratchFolder root;
  const platform::Paths paths(root.path());
  fmt::print("store: {} products, {} customers, {} suppliers; {} files waiting in the outbox\n", products, customers,
             suppliers, backlog);
  make_store(paths, products, customers, suppliers);

  platform::RealClock clock;
  forms::testing::RecordingFrontEnd front;
  forms::Runtime runtime(clock, paths, front);
  CommonArea common;
  Settings settings;
  Program program{runtime, common, settings, paths, clock, Edition::kUploader};
  // The log module's window is registered next to the export window, so the export's log lines go
  // through a real LogWriter.
  runtime.register_window(monitor::LogWriter::kModule,
                          [&program] { return std::make_unique<monitor::LogWriter>(program, false); });
  uploader::register_export_window(program);
  // The outbox is the host folder mapped from the program's Sincronizar path. Both the backlog and
  // each run's output land there.
  const fs::path outbox = *paths.host("\\VornelInformatica\\Sincronizar");
  // The backlog is written once, before both runs. take_outbox never removes it, so it waits
  // through both.
  bench::fill_backlog(outbox, backlog);

  // The run is chosen by the call name placed in the common area before call_form. Both runs use
  // the same store, GERAL first and COM_VENDA second.
  for (std::string_view chamada : {uploader::kChamadaGeral, uploader::kChamadaComVenda}) {
    common.w_chamada = chamada;
    // Clearing the console before each run makes the check below see only that run's messages.
    front.console_lines.clear();
    const auto start = std::chrono::steady_clock::now();
    runtime.call_form(uploader::kExportModule);
    // The time covers only the export window's call, not the outbox count that follows.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto [lines, bytes] = take_outbox(outbox);
    fmt::print("{:<10} {:>8} lines {:>11} bytes  {:7.2f} s  {:9.0f} lines/s\n", chamada, lines, bytes, seconds,
               static_cast<double>(lines) / seconds);
    // Any console line counts as a failure. The lines are copied to stderr and the benchmark exits
    // with 1 without starting the next run.
    if (!front.console_lines.empty()) {
      for (const auto& l : front.console_lines) fmt::print(stderr, "{}\n", l);
      return 1;
    }
  }
  return 0;
}
