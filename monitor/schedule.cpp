/*
 * Builds each edition's rule table from shared step lists, and tests a rule against a clock time
 * HHMMSScc. The products, general and entries steps are fixed lists. Sales steps are built with or
 * without a leading W-CHAMADA step. The tables are built once, on the first call, and their order
 * is the order in which a check runs them.
 */
#include "monitor/schedule.h"

#include <algorithm>

namespace qir::monitor {
namespace {

using S = ScheduleStep;

const std::vector<S> kProductsSteps = {
    {S::kLog, "Produtos / Preços ..."}, {S::kChamada, "PRODUTOS"},
    {S::kOpen, "01-IMPORTAR"},          {S::kLog, ">>> Fim"},
    {S::kLog, "Transmitir p/ nuvem ..."}, {S::kOpen, "03-ENVIAR"},
    {S::kLog, ">>> Fim"}};

// Edition A's sales rule starts by choosing VENDAS or VENDASG. Edition B's does not, so its sales
// jobs see whatever W-CHAMADA already holds.
std::vector<S> sales_steps(bool sets_chamada) {
  std::vector<S> steps;
  if (sets_chamada) steps.push_back({S::kSalesChamada, ""});
  for (const S& s : std::vector<S>{{S::kLog, "Vendas - Gerar ..."}, {S::kOpen, "02-VENDAS"},
                                   {S::kLog, ">>> Fim"},            {S::kLog, "Transmitir p/ nuvem ..."},
                                   {S::kOpen, "03-ENVIAR"},         {S::kLog, ">>> Fim"}})
    steps.push_back(s);
  return steps;
}

const std::vector<S> kGeneralSteps = {
    {S::kLog, "Cadastro - Geral ..."}, {S::kChamada, "GERAL"}, {S::kOpen, "01-IMPORTAR"}, {S::kLog, ">>> Fim ..."}};

const std::vector<S> kEntriesTransfersSteps = {
    {S::kLog, "Entradas ..."}, {S::kOpen, "04-ENTRADAS"}, {S::kLog, "Transferências ..."},
    {S::kOpen, "05-TRANSFERENCIAS"}, {S::kLog, ">>> Fim"}};

}  // namespace

bool ScheduleRule::matches(std::string_view t) const {
  // A time shorter than HHMM never matches.
  if (t.size() < 4) return false;
  const auto minute = kTimeMinute.in(t), hhmm = kTimeHhmm.in(t);
  // Either list can match. For example, "12300000" matches edition B's sales rule by minute 30 and
  // its general rule by 1230.
  return std::find(minutes.begin(), minutes.end(), minute) != minutes.end() ||
         std::find(times.begin(), times.end(), hhmm) != times.end();
}

const std::vector<ScheduleRule>& schedule_rules(Edition edition) {
  static const std::vector<ScheduleRule> kValmera = {
      {"products", {"20", "40", "00"}, {}, kProductsSteps},
      {"sales", {"10", "30", "50"}, {}, sales_steps(true)},
      {"general", {}, {"0800"}, kGeneralSteps},
  };
  static const std::vector<ScheduleRule> kTornavi = {
      {"entries and transfers", {"10", "20", "30", "40", "50", "00"}, {}, kEntriesTransfersSteps},
      {"products", {"20", "40", "00"}, {}, kProductsSteps},
      {"sales", {"10", "30", "50"}, {}, sales_steps(false)},
      {"general", {}, {"0800", "1230", "1600"}, kGeneralSteps},
  };
  // Any edition other than B, the uploader included, gets edition A's table.
  return edition == Edition::kTornavi ? kTornavi : kValmera;
}

}  // namespace qir::monitor
