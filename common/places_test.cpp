// The system's folders and files, as the programs name them.
#include "common/places.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/paths.h"
#include "platform/testing.h"

namespace qir {
namespace {

// Each file constant must equal its full Windows path, so a misspelled folder, or a join that
// drops or doubles a backslash, fails here.
TEST(Places, FilesLieInTheirFolders) {
  struct Case {
    std::string_view place, windows_path;
  } cases[] = {
      {places::kCatalogueBatch, "C:\\VornelInformatica\\Temp\\Vornel_SITE.bat"},
      {places::kCatalogueReply, "C:\\VornelInformatica\\Temp\\ARQRES.TXT"},
      {places::kUploadBatch, "C:\\VornelInformatica\\Temp\\QIRTXT.bat"},
      {places::kUploadBatchTornavi, "C:\\VornelInformatica\\Temp\\036_QIRTXT.bat"},
      {places::kSalesWork, "C:\\VornelInformatica\\Temp\\ARQSOR.VNL"},
      {places::kWget, "\\VornelInformatica\\Qir\\WGET"},
      {places::kWget1114, "\\VornelInformatica\\Qir\\WGET_1_11_4"},
      {places::kExchangeBatch, "C:\\VornelInformatica\\Temp\\COMANDO.BAT"},
      {places::kExchangeBatchRun, "C:\\VornelInformatica\\Temp\\COMANDO.bat"},
      {places::kExchangeReply, "C:\\VornelInformatica\\Temp\\RESPOSTA.TXT"},
      {places::kTransfersReturn, "C:\\VornelInformatica\\Temp\\RETORNO.TXT"},
      {places::kEntriesReturn, "C:\\VornelInformatica\\Temp\\RETOENT.TXT"},
      {places::kDriveFile, "C:\\VornelInformatica\\Drive.Txt"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.place, c.windows_path);
  // The log file takes the log writer's "LOGS" spelling and the date as given: "20260302" gives
  // LOGCRM_20260302.txt.
  EXPECT_EQ(places::log_file("20260302"), "C:\\VornelInformatica\\LOGS\\LOGCRM_20260302.txt");
}

// The two spellings of the log folder name one folder: the one made first.
TEST(Places, BothSpellingsOfTheLogFolderAreOneFolder) {
  const platform::testing::ScratchFolder root;
  // Only the main window's "Logs" spelling is made, below the scratch root's folder for drive C.
  std::filesystem::create_directories(root / "C" / "VornelInformatica" / "Logs");
  const platform::Paths paths(root.path());
  // Both spellings resolve to one host path, since names are matched without regard to case.
  EXPECT_EQ(paths.host(places::kLogWriterFolder), paths.host(places::kLogFolder));
  // The log file's folder keeps the spelling found on disk, "Logs", not the "LOGS" that log_file
  // writes.
  EXPECT_EQ(paths.host(places::log_file("20260302"))->parent_path().filename(), "Logs");
}

}  // namespace
}  // namespace qir
