// A monitor without --for runs until SIGINT or SIGTERM, which stop it: no job starts
// any more, the running wget is ended, the running job ends on its failure path, and
// the program ends with exit code 0.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/catalogue_stores.h"
#include "tests/e2e_support.h"
#include "tests/site_sim.h"

namespace qir::e2e {
namespace {
namespace fs = std::filesystem;

TEST(MonitorSignal, SigintAndSigtermCloseTheMainWindowAndEndTheProgram) {
  for (int sig : {SIGINT, SIGTERM}) {
    ScratchFolder dir;
    const int status = run_until_signal(
        {bin("MonitorTornaviQIR").string(), "--root", dir.path().string()}, "Sistema inicializado ...\n", sig);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << sig;
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

// Edition A at 08:00: the products import's download stalls at the site; an outbox file
// waits for the upload that follows it, and the general import comes after that. A stop
// signal during the download ends wget, the import ends on its failure path (its
// console line names the stop), nothing else is announced or run, and the site gets no
// request after the stalled one.
class StopDuringADownload : public CatalogueStores {
 protected:
  StopDuringADownload() : CatalogueStores("265") {}
};

TEST_F(StopDuringADownload, EndsWgetStartsNoJobAndEndsTheProgram) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGINT");
    const fs::path posts = scratch.path() / "posts";
    fs::remove_all(posts);
    fs::create_directories(posts);
    const fs::path outbox = root / "C" / "VornelInformatica" / "Sincronizar" / "2026030207000000.txt";
    testing::write_file(outbox, "L001=VENDAS|265|20260302|000001|1.0000|&");
    serve("GET_SITE_PRODUTOS_265.txt", "");
    serve("GET_SITE_GERAL_265.txt", "");
    auto site = std::make_unique<SiteSim>(site_options({"--stall", "1:600", "--arrivals"}));
    // Without the stop, the download would end after 20 s and the check go on.
    const fs::path settings = scratch.path() / "settings.toml";
    std::ofstream(settings) << "root = \"" << root.string() << "\"\nvalmera-host = \"" << site->address()
                            << "\"\nwget = \"wget\"\ncommand-timeout = 20\n";

    RunningProgram monitor({bin("MonitorValmeraQIR").string(), "--settings", settings.string(), "--at",
                        "2026-03-02T07:59:30", "--front-end", "console"},
                           scratch.path() / "out.txt", scratch.path() / "err.txt");
    ASSERT_TRUE(site->wait_for_arrival(1));  // the products download, held by the site
    monitor.signal(sig);
    const std::optional<int> status = monitor.wait(std::chrono::seconds(60));
    const std::string out = read_file(scratch.path() / "out.txt");
    ASSERT_TRUE(status && WIFEXITED(*status)) << out;
    EXPECT_EQ(WEXITSTATUS(*status), 0) << read_file(scratch.path() / "err.txt");

    site.reset();  // its stall ends and every request is in its log
    const std::string requests = read_file(posts / "requests.log");
    EXPECT_EQ(requests, "000001 GET /GET_SITE.php?TIPO=PRODUTOS&CODIEMP=265 503\n");
    EXPECT_TRUE(fs::exists(outbox));
    EXPECT_NE(out.find("08:00 - Produtos / Pre"), std::string::npos) << out;
    const std::string err = read_file(scratch.path() / "err.txt");
    EXPECT_NE(err.find("***** ERRO NO DOWNLOAD DO CATALOGO (RETORNO 9012: COMANDO INTERROMPIDO NA PARADA DO PROGRAMA) "
                       "*****\n"),
              std::string::npos)
        << err;
    for (const char* later : {">>> Fim", "Transmitir p/ nuvem", "Cadastro - Geral"})
      EXPECT_EQ(out.find(later), std::string::npos) << later << " in\n" << out;
  }
}

}  // namespace
}  // namespace qir::e2e
