// Helpers of the catalogue tests: a scratch root with the store's files, replies
// built from tagged records, and records read back.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "catalogue/record_kinds.h"
#include "platform/paths.h"
#include "platform/records/indexed_file.h"

namespace qir::catalogue::testing {

// A fresh root folder (the PC's drives) under the system's temporary folder.
class ScratchRoot {
 public:
  ScratchRoot() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qir-catalogue-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
    std::filesystem::create_directories(path_ / "C" / "VornelInformatica" / "QIR" / "Arquivos");
    std::filesystem::create_directories(path_ / "C" / "VornelInformatica" / "Temp");
  }
  ~ScratchRoot() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  Paths paths() const { return Paths(path_, 'C'); }
  std::filesystem::path host(std::string_view windows_path) const { return *paths().host(windows_path); }

 private:
  std::filesystem::path path_;
};

// Creates the store file of `layout` (empty) under `root`, with `records` in it.
inline void make_store_file(const ScratchRoot& root, const Layout& layout, const std::vector<std::string>& records = {}) {
  records::IndexedFile f(root.host(layout.path), layout.attributes);
  f.open(records::OpenMode::kOutput);
  for (const auto& r : records) f.write(r);
  f.close();
}

// Creates the eleven work files, empty.
inline void make_work_files(const ScratchRoot& root) {
  for (std::size_t i = 0; i < kWorkFiles; ++i) make_store_file(root, layout_of(static_cast<WorkFile>(i)));
}

// The record of `layout` whose prime key begins `key` (padded with blanks to the key
// length), read by a file of its own; empty when there is none.
inline std::string read_record(const ScratchRoot& root, const Layout& layout, std::string key) {
  records::IndexedFile f(root.host(layout.path), layout.attributes);
  if (!f.open(records::OpenMode::kInput).ok()) return {};
  key.resize(layout.attributes.prime.len, ' ');
  std::string area = layout.initial;
  area.replace(layout.attributes.prime.pos - 1, key.size(), key);
  const bool found = f.read(area).ok();
  f.close();
  return found ? area : std::string();
}

// Every record of `layout`, in prime-key order.
inline std::vector<std::string> all_records(const ScratchRoot& root, const Layout& layout) {
  records::IndexedFile f(root.host(layout.path), layout.attributes);
  std::vector<std::string> out;
  if (!f.open(records::OpenMode::kInput).ok()) return out;
  std::string area(layout.attributes.record_length, '\0');
  if (f.start(area).ok())
    while (f.read_next(area).ok()) out.push_back(area);
  f.close();
  return out;
}

// One record of a reply: a leading byte, the tag and the body.
inline std::string reply_record(std::string_view tag, std::string_view body) {
  return "\n" + std::string(tag) + std::string(body);
}

// A whole reply: two head bytes, the records, and the end tag unless told otherwise.
inline std::string reply(const std::vector<std::string>& records, bool end_tag = true) {
  std::string out = "\r\n";
  for (const auto& r : records) out += r;
  if (end_tag) out += "\nFIM_FIM";
  return out;
}

inline void write_bytes(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace qir::catalogue::testing
