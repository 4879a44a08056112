// A root shared through its group, as the operating guide sets it up: the root made
// empty, mode 2775, owned by the service's user; the monitor run as that user with the
// unit's umask 0002; the store system and the operator as other members of its group.
// Real processes as real (numbered) users, real wget and the site simulator.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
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
// the service's user fills the outbox; the operator's uploader posts it to the site;
// the guide's check run prints nothing. Every folder and file that the programs made is
// open to the group, so each of them does its part.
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

  // The guide's last step: one short run as the service's user prints nothing.
  const RunResult check = program_as(kService, "MonitorValmeraQIR", {"--front-end", "console", "--job", "02-VENDAS"});
  EXPECT_EQ(check.exit_code, 0);
  EXPECT_EQ(check.out, "");
  EXPECT_EQ(check.err, "");
  EXPECT_EQ(first_shut_to_the_group(root()), "");
}

// Every entry under `root`, with its owner, mode, size and time of last change: what
// a run changed shows as a difference.
std::map<std::string, std::string> tree_of(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    out[e.path().lexically_relative(root).string()] =
        fmt::format("{}:{} {:o} {} {}.{}", st.st_uid, st.st_gid, st.st_mode, st.st_size, st.st_mtim.tv_sec,
                    st.st_mtim.tv_nsec);
  }
  return out;
}

// A run by hand as root on the service's root, of any program, job or none, is refused
// with one line that says why and how to run it, and an exit code other than 0, before
// it makes or changes anything under the root (no log line either). The service's own
// run, by hand as user qir as the guide says, then exports as ever.
TEST_F(SharedRoot, ARunByHandAsRootOnTheServicesRootIsRefusedBeforeItMakesAnything) {
  {
    const platform::testing::ScopedUmask unit_umask(0002);
    ASSERT_EQ(program_as(kService, "MonitorValmeraQIR", {"--at", "2026-03-02T07:58:00", "--for", "30s"}).exit_code, 0);
    make_store_as_store_system();
  }
  const platform::testing::ScopedUmask roots_umask(0022);
  const auto before = tree_of(root());
  const struct Case {
    const char* program;
    std::vector<std::string> options;
  } cases[] = {
      {"MonitorValmeraQIR", {"--job", "02-VENDAS", "--set", "W-CHAMADA=VENDASG", "--at", "2024-03-01T08:10:00"}},
      {"MonitorValmeraQIR", {"--at", "2024-03-01T08:09:00", "--for", "61s", "--front-end", "console"}},
      {"MonitorTornaviQIR", {"--job", "05-TRANSFERENCIAS"}},
      {"QirNuvemSubir", {"--job", "01-GERAR"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.program, fmt::join(c.options, " ")));
    std::vector<std::string> argv{bin(c.program).string(), "--settings", settings().string()};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    const RunResult r = run(argv);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, fmt::format("{0}: runs as root on the root {1}, which belongs to user 64101: the files it made "
                                 "there would be root's, and the service and the store system could not write them; "
                                 "run it as user 64101 (sudo -u 64101 {0} ...): not started\n",
                                 c.program, root().string()));
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(tree_of(root()), before);
  }
  const platform::testing::ScopedUmask unit_umask(0002);
  const RunResult by_hand = program_as(
      kService, "MonitorValmeraQIR", {"--job", "02-VENDAS", "--set", "W-CHAMADA=VENDASG", "--at", "2024-03-01T08:10:00"});
  EXPECT_EQ(by_hand.exit_code, 0) << by_hand.err;
  EXPECT_EQ(by_hand.out, "");
  EXPECT_EQ(outbox_contents().size(), 2u);
  EXPECT_EQ(first_shut_to_the_group(root()), "");
}

// A file that another user left in the root, which the service may not write (a store
// file's lock file, the marks journal, as an earlier build's run as root left them), is
// named in the message that the service's run gives, with its owner: not the store
// file beside it, whose mode is right. The remedy that the failures page gives (the
// root given back to qir and its group) lets the next run export.
TEST_F(SharedRoot, AFileThatShutsTheServiceOutIsNamedWithItsOwner) {
  const platform::testing::ScopedUmask unit_umask(0002);
  ASSERT_EQ(program_as(kService, "MonitorValmeraQIR", {"--at", "2026-03-02T07:58:00", "--for", "30s"}).exit_code, 0);
  make_store_as_store_system();
  const fs::path arquivos = store("X").parent_path();
  const struct Case {
    fs::path left;            // made by root, mode 0644
    std::string console;      // the run's console
    std::string diagnostic;   // a line of its standard error
  } cases[] = {
      {arquivos / "PRODUTO.VNL-lock", "***** ERRO NA ABERTURA DOS ARQUIVOS *****\n",
       "Arquivo \\VornelInformatica\\QIR\\Arquivos\\PRODUTO.VNL não aberto: Permission denied (PRODUTO.VNL-lock, do "
       "usuário root) (status 37) !!!\n"},
      {arquivos / "HISTMOV.VNL.lck", "***** ERRO NA ABERTURA DOS ARQUIVOS *****\n",
       "Arquivo \\VornelInformatica\\QIR\\Arquivos\\HISTMOV.VNL não aberto: Permission denied (HISTMOV.VNL.lck, do "
       "usuário root) (status 37) !!!\n"},
      {vornel() / "Temp" / "MARCAS.JNL",
       "***** C:\\VornelInformatica\\Temp\\MARCAS.JNL NAO ABERTO (Permission denied): VENDAS NAO GERADAS *****\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.left.filename().string());
    fs::remove(c.left);
    {
      const platform::testing::ScopedUmask roots_umask(0022);
      platform::testing::write_file(c.left, "");
    }
    const RunResult r = program_as(kService, "MonitorValmeraQIR",
                                   {"--job", "02-VENDAS", "--set", "W-CHAMADA=VENDASG", "--at", "2024-03-01T08:10:00"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, c.console);
    EXPECT_EQ(r.err, c.diagnostic);
    EXPECT_EQ(outbox_contents(), std::vector<std::string>{});
    // sudo chown -R qir:qir ROOT && sudo chmod -R g+rwX ROOT
    ASSERT_EQ(run({"/bin/chown", "-R", "64101:64101", root().string()}).exit_code, 0);
    ASSERT_EQ(run({"/bin/chmod", "-R", "g+rwX", root().string()}).exit_code, 0);
    const RunResult mended = program_as(
        kService, "MonitorValmeraQIR", {"--job", "02-VENDAS", "--set", "W-CHAMADA=VENDASG", "--at", "2024-03-01T08:10:00"});
    EXPECT_EQ(mended.exit_code, 0) << mended.err;
    EXPECT_EQ(mended.out, "");
    EXPECT_EQ(mended.err, "");
    EXPECT_FALSE(outbox_contents().empty());
    fs::remove_all(outbox());
  }
}

}  // namespace
}  // namespace qir::e2e
