/*
 * Books one stock entry: it makes sure the movement header for the entry's document exists, reads
 * the entry's product, builds the movement item from the entry and that product, and checks that
 * the item's key is free before moving stock and handing everything to book_step.
 * find_or_make_header must succeed before the product is read, so an entry whose header cannot be
 * read or written never touches stock. Every refusal leaves its reason in *why, worded through
 * words.
 */
#include "transfers/entry_booking.h"

#include <fmt/format.h>

#include "common/places.h"
#include "common/text.h"
#include "layouts/movimen.h"
#include "layouts/movitem.h"
#include "layouts/produto.h"
#include "transfers/booking_step.h"
#include "transfers/entry_table.h"
#include "transfers/history.h"
#include "transfers/item_booking.h"
#include "transfers/job_frame.h"

namespace qir::transfers {

using namespace layouts::movimen;
using namespace layouts::movitem;
namespace pro = layouts::produto;
using records::Status;

namespace {

// All entries share this type in both the header key and the item key, so find_or_make_header and
// make_entry_item must agree on it.
constexpr std::string_view kEntryType = "103";
constexpr std::string_view kHeaderUser = "MONITOR";
constexpr std::string_view kHeaderCode = "999";
constexpr std::string_view kFactorOne = "00000010000";

// A reason worded in the source's UTF-8, with values as the files hold them.
template <typename... Args>
std::string words(std::string_view utf8_text, const Args&... args) {
  // fmt::runtime is needed because the converted text exists only at run time, so a bad
  // placeholder throws a format error instead of failing the build.
  return fmt::format(fmt::runtime(cp1252(utf8_text)), args...);
}

// The item of `entry` for the product record `product`.
std::string make_entry_item(std::string_view image, std::string_view entry, std::string_view product) {
  // Starting from the blank movitem image means every field not set below keeps the image's
  // default.
  std::string item(image);
  kMviTipo.put(item, kEntryType);
  // The document field loses its first character, as in book before find_or_make_header, so item
  // and header carry the same document.
  move_digits(kMviDocumento.in(item), kEntDocumento.in(entry).substr(1));
  move_digits(kMviItem.in(item), kEntItem.in(entry));
  move_digits(kMviProduto.in(item), pro::kProCodigo.in(product));
  kMviCodalt1.copy(item, pro::kProCodalt1.in(product));
  kMviCodalt2.copy(item, pro::kProCodalt2.in(product));
  move_digits(kMviInd1.in(item), pro::kProInd1.in(product));
  move_digits(kMviInd2.in(item), pro::kProInd2.in(product));
  kMviDescr1.copy(item, pro::kProDescr1.in(product));
  kMviDescr2.copy(item, pro::kProDescr2.in(product));
  kMviDescr3.copy(item, pro::kProDescr3.in(product));
  kMviUnidade.copy(item, pro::kProUnidade.in(product));
  // A zero is appended to the entry's quantity, so an entry quantity of "0042" is moved as
  // "00420".
  move_digits(kMviQtd.at.in(item), std::string(kEntQtd.in(entry)) + "0");
  kMviFator.at.copy(item, kFactorOne);
  return item;
}

}  // namespace

EntryBooking::EntryBooking(JobFrame& window, EntryFiles files, RunJournal& journal, std::string user)
    : window_(window), f_(files), journal_(journal), user_(std::move(user)) {}

std::string EntryBooking::hhmm() {
  // Eight characters are offered to read_time and only the first four are kept, so a reading of
  // "14305900" gives "1430".
  std::string time = "00000000";
  window_.program().clock.read_time(time);
  return time.substr(0, 4);
}

BookingOutcome EntryBooking::book(std::string_view entry, std::string* why) {
  const std::string_view document = kEntDocumento.in(entry);
  // When this fails, *why already holds the header's read or write failure.
  if (!find_or_make_header(document.substr(1), why)) return BookingOutcome::kRefused;

  std::string product = f_.produto.image();
  pro::kProCodigo.copy(product, kEntProduto.in(entry));
  const Status read = window_.lock_wait([&] { return f_.produto->read(product); });
  if (!read.ok()) {
    *why = read == records::kNotFound ? words("produto {} não cadastrado", kEntProduto.in(entry))
                                      : words("produto {} não lido (status {})", kEntProduto.in(entry), read.str());
    return BookingOutcome::kRefused;
  }
  const std::string item = make_entry_item(f_.movitem.image(), entry, product);
  const BookingOutcome known = find_item(item, why);
  // This copy is taken before move_stock and book_step receive product, so booking.product takes
  // its code from the record as read.
  const std::string original = product;
  if (known != BookingOutcome::kBooked || !move_stock(product, kMviQtd.get(item), why)) {
    f_.produto->release();
    // If find_item said kBooked, reaching here means move_stock failed, hence kRefused. Otherwise
    // find_item's own outcome passes through: a resent entry with the same product and quantity
    // returns kBookedBefore without moving stock.
    return known == BookingOutcome::kBooked ? BookingOutcome::kRefused : known;
  }
  std::string history = entry_history(item, window_.program().common.w_datref.view(), hhmm(), user_);
  Booking booking;
  booking.return_body = std::string(kReturnBodyWidth, ' ');
  booking.item_key = std::string(kMviChave.in(item));
  booking.product = std::string(pro::kProCodigo.in(std::string_view(original)));
  booking.quantity = kMviQtd.get(item);
  booking.history = history;
  std::string history_why;
  const BookingOutcome step =
      book_step(journal_, {f_.movitem, f_.produto, f_.histmov}, std::move(booking), item, product, history, why,
                &history_why);
  // A history problem is only shown in the window, and book_step's outcome is returned unchanged.
  if (!history_why.empty()) window_.say("{}", history_why);
  return step;
}

bool EntryBooking::find_or_make_header(std::string_view document, std::string* why) {
  std::string header = f_.movimen.image();
  kMvmTipo.put(header, kEntryType);
  move_digits(kMvmDocumento.in(header), document);
  const std::string key(kMvmChave.in(std::string_view(header)));
  Status st = f_.movimen->read(header);
  if (st == records::kNotFound) {
    // The new header restarts from the blank image with just the saved key, so nothing left by the
    // failed read reaches the written record.
    header = f_.movimen.image();
    kMvmChave.copy(header, key);
    const std::string_view datref = window_.program().common.w_datref.view();
    move_digits(kMvmData.in(header), datref);
    kMvmTexto1.put(header, kHeaderCode);
    kMvmUsuario1.put(header, kHeaderUser);
    move_digits(kMvmData1.in(header), datref);
    move_digits(kMvmHora1.in(header), hhmm());
    st = f_.movimen->write(header);
    // Another program made it since the read: it is there.
    if (st == records::kDuplicateKey) st = records::kOk;
    if (!done(st)) {
      f_.movimen->release();
      *why = words("cabeçalho {} não gravado (status {})", key, st.str());
      return false;
    }
  } else if (!st.ok() && st != records::kLocked) {
    f_.movimen->release();
    *why = words("cabeçalho {} não lido (status {})", key, st.str());
    return false;
  }
  f_.movimen->release();
  return true;
}

// Looks for the item of `item`'s key. kBooked when it is free (the entry may be booked);
// kBookedBefore when the same item (product and quantity) is there already; kRefused
// otherwise.
BookingOutcome EntryBooking::find_item(const std::string& item, std::string* why) {
  const std::string_view key = kMviChave.in(item);
  std::string stored = f_.movitem.image();
  kMviChave.copy(stored, key);
  const Status read = window_.lock_wait([&] { return f_.movitem->read(stored); });
  // The item is released at once because the stored item is only compared here, never rewritten.
  f_.movitem->release();
  if (read == records::kNotFound) return BookingOutcome::kBooked;
  if (!read.ok()) {
    *why = words("item {} não lido (status {})", key, read.str());
    return BookingOutcome::kRefused;
  }
  // Product and quantity are compared as the stored text of their fields.
  if (kMviProduto.in(std::string_view(stored)) == kMviProduto.in(item) &&
      kMviQtd.at.in(std::string_view(stored)) == kMviQtd.at.in(item))
    return BookingOutcome::kBookedBefore;
  *why = words("item {} já existe com o produto {} e a quantidade {}", key,
               kMviProduto.in(std::string_view(stored)), kMviQtd.at.in(std::string_view(stored)));
  return BookingOutcome::kRefused;
}

}  // namespace qir::transfers
