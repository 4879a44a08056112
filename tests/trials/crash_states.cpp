#include "tests/trials/crash_states.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <unordered_map>

namespace qir::e2e::power_cut {
namespace {

namespace fs = std::filesystem;
using write_log::Call;
using write_log::Entry;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string parent_of(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash);
}

// One change of a file's bytes since its last sync: a write, or a new size.
struct Op {
  bool resize = false;
  std::int64_t at = 0;     // the write's offset, or the new size
  const std::string* data = nullptr;
};

// Applies `op` to `bytes`.
void apply(const Op& op, std::string& bytes) {
  if (op.resize) {
    bytes.resize(static_cast<std::size_t>(op.at), '\0');
    return;
  }
  const auto at = static_cast<std::size_t>(op.at);
  if (bytes.size() < at + op.data->size()) bytes.resize(at + op.data->size(), '\0');
  std::copy(op.data->begin(), op.data->end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

// The pages `op` changes in a file of `size` bytes before it: [first, last).
std::pair<std::size_t, std::size_t> pages_of(const Op& op, std::size_t size, std::size_t page) {
  std::size_t from = static_cast<std::size_t>(op.at), to = from + (op.resize ? 0 : op.data->size());
  if (op.resize) std::tie(from, to) = std::minmax(size, static_cast<std::size_t>(op.at));
  if (from == to) return {0, 0};
  return {from / page, (to - 1) / page + 1};
}

struct Inode {
  bool folder = false;
  fs::path origin;  // its content before the run (a file of the copy), or none
  bool loaded = false;
  std::string durable, current;
  std::vector<Op> pending;  // since its last sync
};

// A change of folder entries: names given an inode (or taken away: -1), made at once.
struct Change {
  std::vector<std::pair<std::string, int>> names;
  std::string folder, folder2;  // the folders it changes
};

// The root's files and folders, replayed entry by entry.
class Model {
 public:
  Model(const fs::path& before, const std::map<std::string, std::uint64_t>& inodes) {
    for (const auto& [name, ino] : inodes) {
      const int n = add(fs::is_directory(before / name));
      if (!inodes_[n].folder) inodes_[n].origin = before / name;
      by_ino_[ino] = n;
      names_[name] = n;
    }
    durable_names_ = names_;
  }

  void replay(const Entry& e) {
    switch (e.call) {
      case Call::kStart:
      case Call::kExit:
        return;
      case Call::kOpen:
        return open(e);
      case Call::kMkdir: {
        const int n = add(true);
        by_ino_[e.ino] = n;
        return change({{e.path, n}}, e.path);
      }
      case Call::kWrite:
        return change_bytes(e.ino, Op{false, e.at, &e.data});
      case Call::kResize:
        return change_bytes(e.ino, Op{true, e.at, nullptr});
      case Call::kSync:
        return sync(e.ino);
      case Call::kSyncAll:
        for (std::size_t n = 0; n < inodes_.size(); ++n) sync_inode(static_cast<int>(n));
        for (const Change& c : changes_) make_durable(c);
        changes_.clear();
        return;
      case Call::kRename:
      case Call::kLink: {
        const auto it = names_.find(e.path);
        if (e.path.empty() || it == names_.end()) return;
        std::vector<std::pair<std::string, int>> names;
        if (!e.path2.empty()) names.emplace_back(e.path2, it->second);
        if (e.call == Call::kRename) names.emplace_back(e.path, -1);
        return change(std::move(names), e.path, e.path2);
      }
      case Call::kUnlink:
        if (names_.count(e.path)) change({{e.path, -1}}, e.path);
        return;
    }
  }

  // The names on disk after a cut: the durable ones, and of the changes since, those
  // that `keep` keeps.
  template <typename Keep>
  std::map<std::string, int> names_on_disk(Keep&& keep) const {
    std::map<std::string, int> names = durable_names_;
    for (const Change& c : changes_)
      if (keep()) bind(names, c);
    return names;
  }
  std::size_t pending_changes() const { return changes_.size(); }

  const Inode& inode(int n) const { return inodes_[static_cast<std::size_t>(n)]; }

 private:
  int add(bool folder) {
    inodes_.emplace_back();
    inodes_.back().folder = folder;
    return static_cast<int>(inodes_.size()) - 1;
  }

  static void load(Inode& n) {
    if (n.loaded) return;
    n.loaded = true;
    if (!n.origin.empty()) n.durable = n.current = read_file(n.origin);
  }

  void open(const Entry& e) {
    const auto known = by_ino_.find(e.ino);
    const auto named = names_.find(e.path);
    const bool same = known != by_ino_.end() && named != names_.end() && named->second == known->second;
    if (same && !(e.flags & write_log::kCreated)) {
      if (e.flags & write_log::kTruncated) change_bytes(e.ino, Op{true, 0, nullptr});
      return;
    }
    // A new file, or one that a call not seen made (then with the content it was found
    // with): a new inode under the name.
    const int n = add(e.flags & write_log::kFolder);
    inodes_[static_cast<std::size_t>(n)].loaded = true;
    by_ino_[e.ino] = n;
    change({{e.path, n}}, e.path);
    if (!e.data.empty()) change_bytes(e.ino, Op{false, 0, &e.data});
  }

  void change_bytes(std::uint64_t ino, const Op& op) {
    const auto it = by_ino_.find(ino);
    if (it == by_ino_.end()) return;
    Inode& n = inodes_[static_cast<std::size_t>(it->second)];
    load(n);
    apply(op, n.current);
    n.pending.push_back(op);
  }

  void sync(std::uint64_t ino) {
    const auto it = by_ino_.find(ino);
    if (it == by_ino_.end()) return;
    const int n = it->second;
    if (!inodes_[static_cast<std::size_t>(n)].folder) return sync_inode(n);
    // A folder: its changes since its last sync are durable now.
    std::string folder;
    bool found = false;
    for (const auto& [name, inode] : names_)
      if (inode == n) {
        folder = name;
        found = true;
        break;
      }
    if (!found) return;
    std::vector<Change> rest;
    for (Change& c : changes_) {
      if (c.folder == folder || c.folder2 == folder)
        make_durable(c);
      else
        rest.push_back(std::move(c));
    }
    changes_ = std::move(rest);
  }

  void sync_inode(int n) {
    Inode& i = inodes_[static_cast<std::size_t>(n)];
    if (i.pending.empty()) return;
    i.durable = i.current;
    i.pending.clear();
  }

  void change(std::vector<std::pair<std::string, int>> names, const std::string& path, const std::string& path2 = {}) {
    Change c{std::move(names), parent_of(path), path2.empty() ? parent_of(path) : parent_of(path2)};
    bind(names_, c);
    changes_.push_back(std::move(c));
  }

  static void bind(std::map<std::string, int>& names, const Change& c) {
    for (const auto& [name, n] : c.names) {
      if (n < 0)
        names.erase(name);
      else
        names[name] = n;
    }
  }

  void make_durable(const Change& c) { bind(durable_names_, c); }

  std::vector<Inode> inodes_;
  std::unordered_map<std::uint64_t, int> by_ino_;
  std::map<std::string, int> names_, durable_names_;
  std::vector<Change> changes_;  // folder changes not yet durable, in order
};

// What a file may hold after a cut: its durable bytes, with a random part of the pages
// its changes since touched, each page as one of its versions since, cut to the size
// after a random part of those changes.
std::string cut_content(const Inode& n, std::size_t page, std::mt19937& random, CutStats& stats) {
  if (n.pending.empty()) return n.durable;
  std::vector<std::size_t> sizes{n.durable.size()};
  std::map<std::size_t, std::vector<std::size_t>> touching;  // page -> the changes that touch it
  for (std::size_t i = 0; i < n.pending.size(); ++i) {
    const Op& op = n.pending[i];
    const auto [first, last] = pages_of(op, sizes.back(), page);
    for (std::size_t p = first; p < last; ++p) touching[p].push_back(i);
    sizes.push_back(op.resize ? static_cast<std::size_t>(op.at)
                              : std::max(sizes.back(), static_cast<std::size_t>(op.at) + op.data->size()));
  }
  const std::size_t size = sizes[std::uniform_int_distribution<std::size_t>(0, n.pending.size())(random)];
  std::string out = n.durable;
  out.resize(size, '\0');
  for (const auto& [p, changes] : touching) {
    if (p * page >= size) continue;
    // Version 0 is the durable page; version k the page after the k-th change touching it.
    const std::size_t version = std::uniform_int_distribution<std::size_t>(0, changes.size())(random);
    (version == 0 ? stats.pages_lost : stats.pages_kept) += 1;
    std::string bytes = n.durable.substr(0, std::min(n.durable.size(), (p + 1) * page));
    bytes.resize(std::max(bytes.size(), p * page), '\0');
    for (std::size_t k = 0; k < version; ++k) {
      const Op& op = n.pending[changes[k]];
      // Only this page's bytes matter: a write is cut to the page, a new size zeroes past it.
      if (op.resize) {
        bytes.resize(std::min(bytes.size(), static_cast<std::size_t>(op.at)), '\0');
        continue;
      }
      const std::size_t from = std::max(p * page, static_cast<std::size_t>(op.at));
      const std::size_t to = std::min((p + 1) * page, static_cast<std::size_t>(op.at) + op.data->size());
      if (bytes.size() < to) bytes.resize(to, '\0');
      std::copy(op.data->begin() + static_cast<std::ptrdiff_t>(from - static_cast<std::size_t>(op.at)),
                op.data->begin() + static_cast<std::ptrdiff_t>(to - static_cast<std::size_t>(op.at)),
                bytes.begin() + static_cast<std::ptrdiff_t>(from));
    }
    bytes.resize((p + 1) * page, '\0');
    const std::size_t end = std::min(size, (p + 1) * page);
    std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(p * page), bytes.begin() + static_cast<std::ptrdiff_t>(end),
              out.begin() + static_cast<std::ptrdiff_t>(p * page));
  }
  return out;
}

// Makes `out` hold `names`: folders made, files written with what `content` gives
// (or copied from before the run when untouched); a name whose folder is missing is left out.
template <typename Content>
void materialize(const Model& model, const std::map<std::string, int>& names, const fs::path& out, Content&& content) {
  fs::remove_all(out);
  fs::create_directories(out);
  std::set<std::string> folders{""};
  for (const auto& [name, n] : names) {
    if (!folders.count(parent_of(name))) continue;
    const Inode& inode = model.inode(n);
    if (inode.folder) {
      fs::create_directory(out / name);
      folders.insert(name);
    } else if (!inode.loaded && inode.pending.empty() && !inode.origin.empty()) {
      fs::copy_file(inode.origin, out / name);
    } else {
      write_file(out / name, content(n, inode));
    }
  }
}

}  // namespace

Replay::Replay(fs::path before, std::map<std::string, std::uint64_t> inodes, std::vector<write_log::Entry> log)
    : before_(std::move(before)), inodes_(std::move(inodes)), log_(std::move(log)) {}

CutStats Replay::crash_state(std::size_t cut, std::size_t page, std::mt19937& random, const fs::path& out) const {
  Model model(before_, inodes_);
  for (std::size_t i = 0; i < cut && i < log_.size(); ++i) model.replay(log_[i]);
  CutStats stats;
  std::bernoulli_distribution coin(0.5);
  const auto names = model.names_on_disk([&] {
    const bool kept = coin(random);
    (kept ? stats.names_kept : stats.names_lost) += 1;
    return kept;
  });
  materialize(model, names, out, [&](int, const Inode& inode) { return cut_content(inode, page, random, stats); });
  return stats;
}

void Replay::whole_state(std::size_t cut, const fs::path& out) const {
  Model model(before_, inodes_);
  for (std::size_t i = 0; i < cut && i < log_.size(); ++i) model.replay(log_[i]);
  materialize(model, model.names_on_disk([] { return true; }), out, [](int, const Inode& inode) { return inode.current; });
}

std::map<std::string, std::uint64_t> inodes_under(const fs::path& root) {
  std::map<std::string, std::uint64_t> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    struct stat st;
    if (::lstat(e.path().c_str(), &st) != 0) continue;
    out[fs::relative(e.path(), root).generic_string()] = st.st_ino;
  }
  return out;
}

}  // namespace qir::e2e::power_cut
