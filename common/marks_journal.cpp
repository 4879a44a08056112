#include "common/marks_journal.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "common/crc32.h"
#include "common/journal_entries.h"
#include "common/places.h"
#include "common/root_lock.h"
#include "platform/durable_file.h"

namespace qir {
namespace {

constexpr int kWaitSeconds = 2;  // for another pass's hold of the journal
// A journal holds the units of a pass cut short, a few entries each: one past this is
// not read (its reader says so, and the pass exports nothing).
constexpr std::size_t kMostBytes = std::size_t{64} << 20;
constexpr char kUnit = 'C', kUncheckedUnit = 'U', kOneFile = 'P', kPublished = 'D';

std::string hex(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) out += fmt::format("{:02X}", static_cast<unsigned char>(c));
  return out;
}

bool unhex(std::string_view text, std::string* bytes) {
  if (text.size() % 2 != 0) return false;
  bytes->clear();
  for (std::size_t i = 0; i < text.size(); i += 2) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
    if (ec != std::errc() || end != text.data() + i + 2) return false;
    bytes->push_back(static_cast<char>(value));
  }
  return true;
}

template <typename Number>
bool number(std::string_view text, Number* value, int base = 10) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value, base);
  return ec == std::errc() && end == text.data() + text.size();
}

// Every entry is a line: its body, a blank, its check; each is synced as it is appended.
std::size_t width_of(char kind) {
  return kind == kUnit || kind == kUncheckedUnit || kind == kOneFile || kind == kPublished ? EntryFraming::kToLineEnd
                                                                                       : EntryFraming::kNoKind;
}
const EntryFraming kFraming{width_of, true, true};

std::vector<std::string_view> fields_of(std::string_view body) {
  std::vector<std::string_view> fields;
  for (std::size_t at = 0; at <= body.size();) {
    const std::size_t end = std::min(body.find(' ', at), body.size());
    fields.push_back(body.substr(at, end - at));
    at = end + 1;
  }
  return fields;
}

// The fields of a unit's intent ("C", or "U" of the builds before, whose keys have no
// image check); false when they do not make one.
bool read_unit(const std::vector<std::string_view>& f, bool with_images, MarksIntent* intent) {
  std::size_t files = 0, keys = 0, at = 2;
  if (f.size() < 2 || !number(f[1], &files) || files == 0 || files > f.size()) return false;
  if (f.size() < at + 4 * files + 4) return false;
  intent->files.resize(files);
  for (MarksFile& file : intent->files) {
    if (!unhex(f[at], &file.draft) || !unhex(f[at + 1], &file.name) || !number(f[at + 2], &file.size) ||
        !number(f[at + 3], &file.check, 16))
      return false;
    at += 4;
  }
  std::string mark;
  intent->store = std::string(f[at]);
  const std::size_t per_key = with_images ? 4 : 3;
  if (!number(f[at + 1], &intent->position) || !unhex(f[at + 2], &mark) || mark.size() != 1 ||
      !number(f[at + 3], &keys) || keys > f.size() || f.size() != at + 4 + per_key * keys)
    return false;
  intent->mark = mark[0];
  at += 4;
  intent->keys.resize(keys);
  for (MarksKey& key : intent->keys) {
    if (!number(f[at], &key.first) || !number(f[at + 1], &key.last) || key.first > key.last || key.last >= files ||
        !unhex(f[at + 2], &key.key))
      return false;
    if (with_images && !number(f[at + 3], &key.image.emplace(), 16)) return false;
    at += per_key;
  }
  return true;
}

// The fields of a one-file intent of the build before ("P"); false when they do not make one.
bool read_one_file(const std::vector<std::string_view>& f, MarksIntent* intent) {
  std::string mark;
  std::size_t count = 0;
  MarksFile file;
  if (f.size() < 10 || !unhex(f[1], &file.draft) || !unhex(f[2], &file.name) || !number(f[3], &file.size) ||
      !number(f[4], &file.check, 16) || !number(f[6], &intent->position) || !unhex(f[7], &mark) ||
      mark.size() != 1 || !number(f[8], &count) || f.size() != 9 + count)
    return false;
  intent->files = {std::move(file)};
  intent->store = std::string(f[5]);
  intent->mark = mark[0];
  intent->keys.clear();
  for (std::size_t i = 9; i < f.size(); ++i) {
    MarksKey key;
    if (!unhex(f[i], &key.key)) return false;
    intent->keys.push_back(std::move(key));
  }
  return true;
}

// Applies one whole entry to `out` (a publish to `published`); false when its fields
// make no entry.
bool apply(std::string_view body, MarksJournalContent& out, std::vector<std::string>& published) {
  const auto f = fields_of(body);
  if (f[0].size() == 1 && (f[0][0] == kUnit || f[0][0] == kUncheckedUnit || f[0][0] == kOneFile)) {
    MarksIntent intent;
    if (!(f[0][0] == kOneFile ? read_one_file(f, &intent) : read_unit(f, f[0][0] == kUnit, &intent))) return false;
    auto same_unit = [&](const MarksIntent& i) { return i.files.front().draft == intent.files.front().draft; };
    out.intents.erase(std::remove_if(out.intents.begin(), out.intents.end(), same_unit), out.intents.end());
    out.intents.push_back(std::move(intent));
    return true;
  }
  std::string name;
  if (f[0] != std::string_view(&kPublished, 1) || f.size() != 2 || !unhex(f[1], &name)) return false;
  published.push_back(std::move(name));
  return true;
}

// Whether a read came to the journal's content; else the reason is in `why`.
bool read_bounded(platform::JournalFile::Read read, std::string* why) {
  if (read == platform::JournalFile::Read::kPastBound)
    *why = fmt::format("maior que {} MiB", kMostBytes >> 20);
  return read == platform::JournalFile::Read::kDone;
}

}  // namespace

MarksJournalContent read_marks_journal(std::string_view bytes) {
  MarksJournalContent out;
  std::vector<std::string> published;
  out.any = !bytes.empty();
  // A damaged entry is skipped and counted: the units of the others stand.
  const JournalEntries entries = read_entries(kFraming, bytes, 0);
  out.torn_bytes = entries.torn_bytes;
  out.damaged = static_cast<int>(entries.damaged.size());
  for (const std::string_view body : entries.whole)
    if (!apply(body, out, published)) ++out.damaged;
  // A publish stands for the file of that name, whichever intent came first.
  for (MarksIntent& intent : out.intents)
    for (MarksFile& file : intent.files)
      file.published = std::find(published.begin(), published.end(), file.name) != published.end();
  return out;
}

std::string intent_entry(const MarksIntent& intent) {
  // An intent read from a journal of the builds before (its keys without image checks)
  // is written again as it was read.
  const bool with_images =
      std::all_of(intent.keys.begin(), intent.keys.end(), [](const MarksKey& k) { return k.image.has_value(); });
  std::string body = fmt::format("{} {}", with_images ? kUnit : kUncheckedUnit, intent.files.size());
  for (const MarksFile& file : intent.files)
    body += fmt::format(" {} {} {} {:08X}", hex(file.draft), hex(file.name), file.size, file.check);
  body += fmt::format(" {} {} {} {}", intent.store, intent.position, hex(std::string_view(&intent.mark, 1)),
                      intent.keys.size());
  for (const MarksKey& key : intent.keys) {
    body += fmt::format(" {} {} {}", key.first, key.last, hex(key.key));
    if (with_images) body += fmt::format(" {:08X}", *key.image);
  }
  return framed_entry(kFraming, body);
}

std::string publish_entry(std::string_view name) { return framed_entry(kFraming, fmt::format("{} {}", kPublished, hex(name))); }

platform::JournalFile::Opened MarksJournal::open(std::string* why) {
  const auto path = paths_.host(places::kMarksJournal);
  if (!path) {
    *why = fmt::format("{} fora da raiz", places::kMarksJournal);
    return platform::JournalFile::Opened::kFailed;
  }
  const platform::JournalFile::Opened opened = file_.open(*path, paths_.root(), kWaitSeconds, why);
  if (opened != platform::JournalFile::Opened::kDone) return opened;
  // A journal made anew, where another pass's stood before it was removed: that pass
  // still holds the root's lock.
  switch (take_root_lock(paths_, places::kMarksJournal, std::chrono::seconds(kWaitSeconds), root_lock_, why)) {
    case platform::ByteLock::Taken::kDone: return opened;
    case platform::ByteLock::Taken::kBusy: close(); return platform::JournalFile::Opened::kBusy;
    case platform::ByteLock::Taken::kFailed: close(); return platform::JournalFile::Opened::kFailed;
  }
  return platform::JournalFile::Opened::kFailed;
}

bool read_held_journal(platform::JournalFile& file, MarksJournalContent* content, std::string* why) {
  std::string bytes;
  if (!read_bounded(file.read(&bytes, kMostBytes, why), why)) return false;
  *content = read_marks_journal(bytes);
  return content->torn_bytes == 0 || file.cut(bytes.size() - content->torn_bytes, why);
}

bool MarksJournal::read(MarksJournalContent* content, std::string* why) { return read_held_journal(file_, content, why); }

bool MarksJournal::intend(const MarksIntent& intent, std::string* why) {
  return file_.append(intent_entry(intent), why);
}

bool MarksJournal::published(std::string_view name, std::string* why) { return file_.append(publish_entry(name), why); }

bool MarksJournal::empty(std::string* why) { return file_.empty(why); }

bool in_outbox(const platform::Paths& paths, const MarksFile& file) {
  const auto path = paths.host(std::string(places::kOutboxFolder) + file.name);
  std::string bytes, why;
  if (!path || !platform::read_whole_file(*path, &bytes, &why)) return false;
  return !bytes.empty() && bytes.size() == file.size && crc32(bytes) == file.check;
}

namespace {

// The intent of `content` that names the file `name` while its unit is not all
// published (that file, or another of its unit, has no publish on file); null when none.
const MarksIntent* unit_in_publish(const MarksJournalContent& content, std::string_view name) {
  for (const MarksIntent& intent : content.intents) {
    const bool names = std::any_of(intent.files.begin(), intent.files.end(),
                                   [&](const MarksFile& file) { return file.name == name; });
    const bool all = std::all_of(intent.files.begin(), intent.files.end(),
                                 [](const MarksFile& file) { return file.published; });
    if (names && !all) return &intent;
  }
  return nullptr;
}

}  // namespace

UploadClearance before_upload(const platform::Paths& paths, std::string_view name, std::string* why) {
  const auto path = paths.host(places::kMarksJournal);
  if (!path) return UploadClearance::kSend;  // no journal can be
  // A look without the hold first: nearly always no unit is in its publish, and the pass
  // that holds the journal is not held up.
  std::string bytes;
  if (!read_bounded(platform::read_journal(*path, kMostBytes, &bytes, why), why)) return UploadClearance::kFailed;
  if (!unit_in_publish(read_marks_journal(bytes), name)) return UploadClearance::kSend;
  // A live pass is publishing the file's unit: the file waits until the whole unit shows
  // and its publishes are on file.
  platform::ByteLock root_lock;
  switch (take_root_lock(paths, places::kMarksJournal, std::chrono::milliseconds(0), root_lock, why)) {
    case platform::ByteLock::Taken::kBusy: return UploadClearance::kLater;
    case platform::ByteLock::Taken::kFailed: return UploadClearance::kFailed;
    case platform::ByteLock::Taken::kDone: break;
  }
  platform::JournalFile journal;
  switch (journal.open(*path, paths.root(), 0, why)) {
    case platform::JournalFile::Opened::kBusy: return UploadClearance::kLater;
    case platform::JournalFile::Opened::kFailed: return UploadClearance::kFailed;
    case platform::JournalFile::Opened::kDone: break;
  }
  // Held, so no pass is live: what a cut pass left, as it is now (the pass may have
  // ended since the look). The rest of its unit is completed by the next pass.
  MarksJournalContent content;
  if (!read_held_journal(journal, &content, why)) return UploadClearance::kFailed;
  const MarksIntent* intent = unit_in_publish(content, name);
  if (!intent) return UploadClearance::kSend;
  const auto file = std::find_if(intent->files.begin(), intent->files.end(),
                                 [&](const MarksFile& f) { return f.name == name; });
  // A file of that name with other bytes is not the intent's: nothing to record.
  if (file->published || !in_outbox(paths, *file)) return UploadClearance::kSend;
  return journal.append(publish_entry(name), why) ? UploadClearance::kSend : UploadClearance::kFailed;
}

}  // namespace qir
