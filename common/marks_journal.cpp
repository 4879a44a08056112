#include "common/marks_journal.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "common/crc32.h"
#include "common/places.h"
#include "platform/durable_file.h"

namespace qir {
namespace {

constexpr int kWaitSeconds = 2;  // for another pass's hold of the journal
constexpr std::size_t kCheckWidth = 8;
constexpr char kIntent = 'P', kPublished = 'D';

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

// `body` and its check, as one line.
std::string checked(std::string body) {
  body += fmt::format(" {:08X}\n", crc32(body));
  return body;
}

// The body of a line whose check holds; nothing when it does not.
bool body_of(std::string_view line, std::string_view* body) {
  if (line.size() < kCheckWidth + 1 || line[line.size() - kCheckWidth - 1] != ' ') return false;
  std::uint32_t check = 0;
  if (!number(line.substr(line.size() - kCheckWidth), &check, 16)) return false;
  *body = line.substr(0, line.size() - kCheckWidth - 1);
  return crc32(*body) == check;
}

std::vector<std::string_view> fields_of(std::string_view body) {
  std::vector<std::string_view> fields;
  for (std::size_t at = 0; at <= body.size();) {
    const std::size_t end = std::min(body.find(' ', at), body.size());
    fields.push_back(body.substr(at, end - at));
    at = end + 1;
  }
  return fields;
}

// An intent's fields after its kind; false when they do not make one.
bool read_intent(const std::vector<std::string_view>& f, MarksIntent* intent) {
  std::string mark;
  std::size_t count = 0;
  if (f.size() < 10 || !unhex(f[1], &intent->draft) || !unhex(f[2], &intent->name) || !number(f[3], &intent->size) ||
      !number(f[4], &intent->check, 16) || !number(f[6], &intent->position) || !unhex(f[7], &mark) ||
      mark.size() != 1 || !number(f[8], &count) || f.size() != 9 + count)
    return false;
  intent->store = std::string(f[5]);
  intent->mark = mark[0];
  intent->keys.clear();
  for (std::size_t i = 9; i < f.size(); ++i) {
    std::string key;
    if (!unhex(f[i], &key)) return false;
    intent->keys.push_back(std::move(key));
  }
  return true;
}

// Applies one whole entry to `out`; false when its fields make no entry.
bool apply(std::string_view body, MarksJournalContent& out) {
  const auto f = fields_of(body);
  if (f[0] == std::string_view(&kIntent, 1)) {
    MarksIntent intent;
    if (!read_intent(f, &intent)) return false;
    auto same_draft = [&](const MarksIntent& i) { return i.draft == intent.draft; };
    out.intents.erase(std::remove_if(out.intents.begin(), out.intents.end(), same_draft), out.intents.end());
    out.intents.push_back(std::move(intent));
    return true;
  }
  std::string name;
  if (f[0] != std::string_view(&kPublished, 1) || f.size() != 2 || !unhex(f[1], &name)) return false;
  for (MarksIntent& intent : out.intents)
    if (intent.name == name) intent.published = true;
  return true;
}

}  // namespace

MarksJournalContent read_marks_journal(std::string_view bytes) {
  MarksJournalContent out;
  out.any = !bytes.empty();
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    const std::string_view line = bytes.substr(0, end);
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    std::string_view body;
    if (end != std::string_view::npos && body_of(line, &body) && apply(body, out)) continue;
    // A bad entry: the tail when nothing whole follows it (only zeros, or nothing).
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == '\0'; })) {
      out.torn_tail = true;
      break;
    }
    ++out.damaged;
  }
  return out;
}

std::string intent_entry(const MarksIntent& intent) {
  std::string body = fmt::format("{} {} {} {} {:08X} {} {} {} {}", kIntent, hex(intent.draft), hex(intent.name),
                                 intent.size, intent.check, intent.store, intent.position,
                                 hex(std::string_view(&intent.mark, 1)), intent.keys.size());
  for (const std::string& key : intent.keys) body += " " + hex(key);
  return checked(std::move(body));
}

std::string publish_entry(std::string_view name) { return checked(fmt::format("{} {}", kPublished, hex(name))); }

platform::JournalFile::Opened MarksJournal::open(std::string* why) {
  const auto path = paths_.host(places::kMarksJournal);
  if (!path) {
    *why = fmt::format("{} fora da raiz", places::kMarksJournal);
    return platform::JournalFile::Opened::kFailed;
  }
  return file_.open(*path, paths_.root(), kWaitSeconds, why);
}

bool MarksJournal::read(MarksJournalContent* content, std::string* why) const {
  std::string bytes;
  if (!file_.read(&bytes, why)) return false;
  *content = read_marks_journal(bytes);
  return true;
}

bool MarksJournal::intend(const MarksIntent& intent, std::string* why) {
  return file_.append(intent_entry(intent), why);
}

bool MarksJournal::published(std::string_view name, std::string* why) { return file_.append(publish_entry(name), why); }

bool MarksJournal::empty(std::string* why) { return file_.empty(why); }

bool in_outbox(const platform::Paths& paths, const MarksIntent& intent) {
  const auto path = paths.host(std::string(places::kOutboxFolder) + intent.name);
  std::string bytes, why;
  if (!path || !platform::read_whole_file(*path, &bytes, &why)) return false;
  return !bytes.empty() && bytes.size() == intent.size && crc32(bytes) == intent.check;
}

bool record_publish_before_upload(const platform::Paths& paths, std::string_view name, std::string* why) {
  const auto path = paths.host(places::kMarksJournal);
  std::string bytes;
  if (!path || !platform::read_whole_file(*path, &bytes, why)) return true;  // no journal: nothing to do
  for (const MarksIntent& intent : read_marks_journal(bytes).intents) {
    if (intent.name != name || intent.published || !in_outbox(paths, intent)) continue;
    if (platform::append_to_journal(*path, publish_entry(name), why)) return true;
    return why->empty();  // the journal went (its pass ended): nothing to do
  }
  return true;
}

}  // namespace qir
