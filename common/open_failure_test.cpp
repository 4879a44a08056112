#include "common/open_failure.h"

#include <gtest/gtest.h>

#include <string>

#include "common/text.h"

namespace qir {
namespace {

using Kind = records::OpenProblem::Kind;

records::OpenProblem problem(Kind kind, std::string detail = "", std::string lock_file = "") {
  records::OpenProblem p;
  p.kind = kind;
  p.detail = std::move(detail);
  p.lock_file = std::move(lock_file);
  return p;
}

// A store file that did not open because of a file of its set other than itself (its
// record locks' file, the engine's lock file) names that file; the reasons of the file
// itself stay as they were.
TEST(OpenFailure, ALockFileThatFailsIsNamed) {
  const struct {
    records::OpenProblem why;
    records::Status status;
    const char* line;
  } cases[] = {
      {problem(Kind::kRefused, "Permission denied", "PRODUTO.VNL.lck"),
       records::kNoPermission,
       "Arquivo \\X\\PRODUTO.VNL não aberto: seu arquivo de travas PRODUTO.VNL.lck: Permission denied (status 37) !!!"},
      {problem(Kind::kRefused, "", "PRODUTO.VNL.lck"),
       records::kIoError,
       "Arquivo \\X\\PRODUTO.VNL não aberto: seu arquivo de travas PRODUTO.VNL.lck: recusado pelo sistema (status 30) !!!"},
      {problem(Kind::kNotRegular, "", "PRODUTO.VNL-lock"),
       records::kIoError,
       "Arquivo \\X\\PRODUTO.VNL não aberto: seu arquivo de travas PRODUTO.VNL-lock não é um arquivo comum (uma pasta, "
       "um pipe, um dispositivo ou um socket) (status 30) !!!"},
      {problem(Kind::kNotRegular),
       records::kIoError,
       "Arquivo \\X\\PRODUTO.VNL não é um arquivo comum (uma pasta, um pipe, um dispositivo ou um socket) (status 30) !!!"},
      {problem(Kind::kRefused, "Permission denied"),
       records::kNoPermission,
       "Arquivo \\X\\PRODUTO.VNL não aberto: Permission denied (status 37) !!!"},
      {problem(Kind::kDamaged, "meta page 1 is damaged"),
       records::kIoError,
       "Arquivo \\X\\PRODUTO.VNL danificado: páginas ilegíveis (status 30) !!!"},
  };
  for (const auto& c : cases) EXPECT_EQ(open_failure_line("\\X\\PRODUTO.VNL", c.status, c.why), cp1252(c.line));
}

}  // namespace
}  // namespace qir
