// A root shared through its group, as the operating guide sets it up: the root made
// empty, mode 2775, owned by the service's user; the monitor run as that user with the
// unit's umask 0002; the store system and the operator as other members of its group.
// Real processes as real (numbered) users, real wget and the site simulator.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "sales/test_records.h"
#include "tests/e2e_support.h"
#include "tests/site_sim.h"

namespace qir::e2e {
namespace {
namespace fs = std::filesystem;

// The service's user and group "qir", and two other members of the group.
const TestUser kService{64101, 64101, {}};
const TestUser kStoreSystem{64102, 64102, {64101}};
const TestUser kOperator{64103, 64103, {64101}};

class SharedRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!can_run_as_users()) GTEST_SKIP() << "needs root and setpriv, to run the programs as other users";
    fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    // sudo install -d -o qir -g qir -m 2775 <root>
    fs::create_directory(root());
    give_to(root(), kService.uid, kService.gid);
    ASSERT_EQ(::chmod(root().c_str(), 02775), 0);
    fs::create_directories(dir_.path() / "posts");
    site_.emplace(SiteSimOptions{"", dir_.path() / "posts", "", 0, {}});
    platform::testing::write_file(settings(), fmt::format("root = \"root\"\nwget = \"wget\"\ncommand-timeout = 30\n"
                                                          "maker-host = \"{}\"\nvalmera-host = \"{}\"\n",
                                                          site_->host(), site_->address()));
  }

  fs::path root() const { return dir_.path() / "root"; }
  fs::path settings() const { return dir_.path() / "qir.toml"; }
  fs::path vornel() const { return root() / "C" / "VornelInformatica"; }
  fs::path outbox() const { return vornel() / "Sincronizar"; }
  fs::path store(const std::string& name) const { return vornel() / "QIR" / "Arquivos" / (name + ".VNL"); }

  RunResult program_as(const TestUser& user, const std::string& program, std::vector<std::string> args) {
    args.insert(args.begin(), {bin(program).string(), "--settings", settings().string()});
    return run(as_user(user, args));
  }
  RunResult vnl_as(const TestUser& user, std::vector<std::string> args, const std::string& input = {}) {
    args.insert(args.begin(), bin("vnl").string());
    return run(as_user(user, args), input);
  }

  // The store system makes its folder and its files, one movement, one sale and its item.
  void make_store_as_store_system() {
    const RunResult folder = run(as_user(kStoreSystem, {"/bin/mkdir", "-p", store("X").parent_path().string()}));
    ASSERT_EQ(folder.exit_code, 0) << folder.err;
    for (const char* name : {"PARAMET", "PRODUTO", "HISTMOV", "AUTOCOM", "AUTOITE"}) {
      const RunResult made = vnl_as(kStoreSystem, {"create", store(name).string(), "--layout", name});
      ASSERT_EQ(made.exit_code, 0) << name << ": " << made.err;
    }
    sales::testing::Sale sale;
    sale.payments = {{"01", "15.00"}};
    sales::testing::Item item;
    item.item = "001";
    const std::pair<const char*, std::string> records[] = {
        {"PARAMET", sales::testing::parameter("265")},
        {"PRODUTO", sales::testing::product("000123")},
        {"HISTMOV", sales::testing::Movement{}.record()},
        {"AUTOCOM", sale.record()},
        {"AUTOITE", item.record()},
    };
    for (const auto& [name, record] : records) {
      const RunResult put = vnl_as(kStoreSystem, {"put", store(name).string()}, record + "\n");
      ASSERT_EQ(put.exit_code, 0) << name << ": " << put.err;
    }
  }

  // The outbox files' contents, in name order.
  std::vector<std::string> outbox_contents() const {
    std::vector<std::string> out;
    if (!fs::exists(outbox())) return out;
    for (const std::string& name : platform::testing::file_names(outbox()))
      out.push_back(platform::testing::read_file(outbox() / name));
    return out;
  }

  ScratchFolder dir_;
  std::optional<SiteSim> site_;
};

// What shuts a member of the group out of an entry under the root: a folder it may not
// enter or write, a file it may not read or write. "" when nothing does.
std::string first_shut_to_the_group(const fs::path& root) {
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    if (::lstat(e.path().c_str(), &st) != 0) return e.path().string() + ": gone";
    const mode_t needed = S_ISDIR(st.st_mode) ? (S_IRWXG | S_ISGID) : (S_IRGRP | S_IWGRP);
    if ((st.st_mode & needed) != needed || st.st_gid != kService.gid)
      return fmt::format("{}: mode {:o}, group {}", e.path().string(), st.st_mode & 07777, st.st_gid);
  }
  return "";
}

// The guide's order on an empty root: the service's first start makes the system's
// folders; the store system then makes its own beside them; a sales export by hand as
// the service's user fills the outbox; the operator's uploader posts it to the site.
// Every folder and file that the programs made is open to the group, so each of them
// does its part.
TEST_F(SharedRoot, TheServicesFirstStartLeavesTheFoldersOpenToTheStoreSystemAndTheOperator) {
  const platform::testing::ScopedUmask unit_umask(0002);  // the unit's UMask=0002, and the members' own
  const RunResult first = program_as(kService, "MonitorValmeraQIR",
                                     {"--at", "2026-03-02T07:58:00", "--for", "30s", "--front-end", "console"});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  ASSERT_TRUE(fs::is_directory(vornel() / "Temp"));
  EXPECT_EQ(first_shut_to_the_group(root()), "");

  make_store_as_store_system();
  const RunResult exported = program_as(
      kService, "MonitorValmeraQIR", {"--job", "02-VENDAS", "--set", "W-CHAMADA=VENDASG", "--at", "2024-03-01T08:10:00"});
  ASSERT_EQ(exported.exit_code, 0) << exported.err;
  EXPECT_EQ(exported.out, "");
  const std::vector<std::string> files = outbox_contents();
  ASSERT_EQ(files.size(), 2u);

  const RunResult sent = program_as(kOperator, "QirNuvemSubir", {"--job", "02-ENVIAR"});
  EXPECT_EQ(sent.exit_code, 0) << sent.err;
  EXPECT_EQ(sent.err, "");
  EXPECT_EQ(site_->posted("WRT_BANCO"), files);
  EXPECT_EQ(outbox_contents(), std::vector<std::string>{});
  EXPECT_EQ(first_shut_to_the_group(root()), "");
}

}  // namespace
}  // namespace qir::e2e
