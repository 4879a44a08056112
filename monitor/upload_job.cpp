#include "monitor/upload_job.h"

#include <algorithm>

#include <fmt/format.h>

#include "common/batch_file.h"
#include "common/job_window.h"
#include "common/marks_journal.h"
#include "common/text.h"
#include "platform/command.h"
#include "platform/file_claim.h"
#include "platform/file_kind.h"
#include "platform/file_removal.h"
#include "platform/forms/controls.h"
#include "platform/forms/runtime.h"

namespace qir::monitor {
namespace {

constexpr UploadSettings kEditionA{
    .module = "03-ENVIAR",
    .most_files = 8,
    .wget_field = {1, 35},
    .wget = places::kWget1114,
    .post_file_field = {36, 43},
    .name_field = {79, 20},
    .url_column = 99,
    .server = UploadSettings::Server::kByEnvironment,
    .maker_folder = "Valmera",
    .own_host = &Settings::valmera_host,
    .batch_file = places::kUploadBatch,
    .console_lines = false,
};

constexpr UploadSettings kEditionB{
    .module = "03-ENVIAR",
    .most_files = 10,
    .wget_field = {1, 28},
    .wget = places::kWget,
    .post_file_field = {29, 43},
    .name_field = {72, 20},
    .url_column = 92,
    .server = UploadSettings::Server::kByEnvironment,
    .maker_folder = "Tornavi",
    .own_host = &Settings::tornavi_host,
    .batch_file = places::kUploadBatchTornavi,
    .console_lines = false,
};

constexpr UploadSettings kUploader{
    .module = "02-ENVIAR",
    .most_files = 100,
    .wget_field = {1, 28},
    .wget = places::kWget,
    .post_file_field = {29, 43},
    .name_field = {72, 20},
    .url_column = 92,
    .server = UploadSettings::Server::kMakerOnly,
    .maker_folder = "Valmera",
    .own_host = nullptr,
    .batch_file = places::kUploadBatch,
    .console_lines = true,
};

constexpr std::size_t kNameWidth = 20;  // the current name

// The job window `03-ENVIAR` (`02-ENVIAR` in the uploader).
class UploadWindow : public JobWindow {
 public:
  UploadWindow(Program& program, const UploadSettings& s)
      : JobWindow(program, {"QIR - Enviar para o Site", {421, 272, 718, 124}},
                  StartTimer{"Cm_TIMER", {317, 1, 0, 0}}),
        s_(s) {
    cm_static1_.set_font({"Tahoma", 21.75, true});
    cm_dire_.set_font({"Verdana", 8.25});
    ed_ind_.set_font({"Tahoma", 14.25, true});
  }

 protected:
  // 03-PROC-ENVIAR (02-PROC-ENVIAR): the ABRAR section.
  void job() override {
    const int count = cm_dire_.count();
    if (count > 0) {
      w_qtd_ = count % 1000000;
      ed_ind_.set_value(w_qtd_);
      w_qtd_ = std::min(w_qtd_, s_.most_files);
      // A file that can never be sent is passed over and does not count toward W-QTD,
      // so that such files cannot hold the files behind them.
      // So is a file that the other program's upload job is sending (or has sent since
      // the list was taken): each file is claimed while it is sent.
      // Once the program stops, no file is taken up any more: those left get no line.
      int tried = 0;
      for (w_ind_ = 1; w_ind_ <= count && tried < w_qtd_ && !runtime().interrupted(); ++w_ind_) {
        const std::string listed = cm_dire_.item(w_ind_);
        if (never_sent(listed)) continue;
        platform::FileClaim claim;
        if (!claimed(listed, claim)) continue;
        ++tried;
        send_file(listed);
      }
    }
    close_form();
  }

 private:
  // True, with a diagnostic, for a listed file that no run can send: its name could
  // change the command line, or is longer than the batch line's name field (the cut
  // name would name another file, or none), or it is no plain file. Only regular files
  // are outbox files: a link (symbolic or hard) would post and then delete a name for
  // bytes that are not an outbox file (a store file, say), and is left alone.
  bool never_sent(const std::string& listed) {
    if (!sendable_name(listed)) {
      diagnose("Arquivo {} não enviado: nome com caracteres não aceitos !!!", listed);
      return true;
    }
    if (listed.size() > kNameWidth) {
      diagnose("Arquivo {} não enviado: nome com mais de {} caracteres !!!", listed, kNameWidth);
      return true;
    }
    switch (kind_of(listed)) {
      case platform::FileKind::kPlain: return false;
      case platform::FileKind::kMissing: return true;  // gone since the list was taken: nothing to send
      case platform::FileKind::kLink:
        diagnose("Arquivo {} não enviado: link recusado, só arquivos comuns são enviados !!!", listed);
        return true;
      case platform::FileKind::kOther:
        diagnose("Arquivo {} não enviado: não é um arquivo comum !!!", listed);
        return true;
    }
    return true;
  }

  // Claims the listed file for this run while it is sent, so that the upload job of
  // another program on the root, which lists the same folder, never posts it too. False
  // when another program's upload holds it or it is gone (sent and removed by it); a
  // claim that fails for another reason is said in a console line and the file waits.
  bool claimed(const std::string& listed, platform::FileClaim& claim) {
    const auto folder = program().paths.host(places::kOutboxFolder);
    std::string why;
    if (!folder) return false;
    switch (claim.claim(*folder / listed, &why)) {
      case platform::FileClaim::Claimed::kDone: return true;
      case platform::FileClaim::Claimed::kBusy:
      case platform::FileClaim::Claimed::kGone: return false;
      case platform::FileClaim::Claimed::kFailed: break;
    }
    diagnose("Arquivo {} não enviado ({}): fica para o próximo envio !!!", listed, why);
    return false;
  }

  // What the listed name is in the outbox folder (links are not followed).
  platform::FileKind kind_of(const std::string& listed) {
    const auto folder = program().paths.host(places::kOutboxFolder);
    return folder ? platform::file_kind(*folder / listed) : platform::FileKind::kMissing;
  }

  // Steps 3.1 to 3.5 for the file at position W-IND: write the batch line, run it,
  // delete the file when the run returned 0; else a diagnostic with the exit code
  // and its meaning, and the file waits for the next run.
  void send_file(const std::string& listed) {
    const std::string name = padded(listed, kNameWidth);
    if (s_.console_lines) runtime().console_line(fmt::format("{:06}: {}", w_ind_, name));
    const auto url = upload_url(s_, program().settings, common().w_ambiente);
    if (!url) {
      diagnose("Servidor inválido nas configurações: arquivo {} não enviado !!!", listed);
      return;
    }
    const auto line = upload_batch_line(s_, name, *url);
    if (!line) {
      diagnose("Endereço longo demais para {}: arquivo {} não enviado !!!", s_.batch_file, listed);
      return;
    }
    std::string why;
    if (!cleared_by_marks_journal(listed)) return;
    // A stop that came since the file was taken up (the wait for the batch file, which
    // another program's upload may hold for as long as its post runs, ends with it): its
    // post is not started, and the file waits for the next run without a word.
    BatchFile batch(program().paths, s_.batch_file);
    const bool written =
        batch.write(*line, batch_wait_seconds(program().settings), &why, [this] { return runtime().interrupted(); });
    if (runtime().interrupted()) return;
    if (!written) {
      diagnose("Arquivo {} não gravado ({}): arquivo {} não enviado !!!", s_.batch_file, why, listed);
      return;
    }
    w_ret_ = runtime().run_command(padded(batch.command(), kCommandWidth));
    batch.release();
    if (w_ret_ == 0) {
      delete_sent(name);
    } else {
      diagnose("Arquivo {} não enviado (RETORNO {}: {}): fica para o próximo envio !!!", listed, w_ret_,
          platform::exit_meaning(w_ret_));
    }
  }

  // A file that a sales export's intent names is sent only once its publish is in the
  // marks journal, so that the export marks its records even once the file is gone:
  // while an export holds the journal, its own entry is coming, and the file waits for
  // the next run; a file that a cut export left gets its publish recorded here. False,
  // with a diagnostic, when the file waits.
  bool cleared_by_marks_journal(const std::string& listed) {
    std::string why;
    switch (before_upload(program().paths, listed, &why)) {
      case UploadClearance::kSend: return true;
      case UploadClearance::kLater:
        diagnose("Arquivo {} não enviado: exportação de vendas em andamento: fica para o próximo envio !!!", listed);
        return false;
      case UploadClearance::kFailed: break;
    }
    diagnose("Arquivo {} não enviado: {} não gravado ({}): fica para o próximo envio !!!", listed, places::kMarksJournal,
        why);
    return false;
  }

  // Deletes the sent outbox file: that one file, through the file system.
  void delete_sent(const std::string& name) {
    const std::string windows_path = std::string(places::kOutboxFolder) + std::string(forms::trim_right(name));
    runtime().flush_point();
    const auto host = program().paths.host(windows_path);
    std::string why;
    if (host && platform::remove_plain_file(*host, &why)) return;
    diagnose("Arquivo {} enviado mas não apagado{} !!!", windows_path, why.empty() ? "" : ": " + why);
  }

  const UploadSettings& s_;
  forms::Static cm_static1_{*this, "CmStatic1", {76, 28, 377, 69}, "Aguarde, Enviando !!!!"};
  forms::FileList cm_dire_{*this, "Cm_DIRE", {489, 13, 174, 65}, std::string(places::kOutboxFolder), "*.TXT"};
  forms::NumericEdit ed_ind_{*this, "Ed_IND", {532, 89, 85, 25}};
  // The window's own items; every run sets them before it uses them.
  int w_qtd_ = 0;  // W-QTD: files to send in this run
  int w_ind_ = 0;  // W-IND: position of the file being sent
  int w_ret_ = 0;  // W-RET: result of the batch run, 0 = sent
};

}  // namespace

const UploadSettings& upload_settings(Edition edition) {
  switch (edition) {
    case Edition::kValmera:
      return kEditionA;
    case Edition::kTornavi:
      return kEditionB;
    case Edition::kUploader:
      break;
  }
  return kUploader;
}

std::optional<std::string> upload_url(const UploadSettings& s, const Settings& settings, const Field<10>& ambiente) {
  const bool maker = s.server == UploadSettings::Server::kMakerOnly || ambiente == "TESTE";
  if (maker) {
    // The maker's host takes port 59000; a host that carries a port of its own is refused.
    if (!valid_maker_host(settings.maker_host)) return std::nullopt;
    return fmt::format("http://{}:59000/Fontes_php/{}/WRT_BANCO.php", settings.maker_host, s.maker_folder);
  }
  const std::string& own = settings.*(s.own_host);
  if (!valid_host(own)) return std::nullopt;
  return fmt::format("http://{}/WRT_BANCO.php", own);
}

std::optional<std::string> upload_batch_line(const UploadSettings& s, std::string_view name, std::string_view url) {
  std::string line(kBatchLineWidth, ' ');
  s.wget_field.put(line, s.wget);
  s.post_file_field.put(line, fmt::format("--post-file {}", places::kOutboxFolder));
  s.name_field.put(line, name);
  const std::string tail = fmt::format(" \"{}\"{}", url, kWgetOptions);
  if (s.url_column - 1 + tail.size() > kBatchLineWidth) return std::nullopt;
  FieldDesc{s.url_column, tail.size()}.copy(line, tail);
  return line;
}

bool sendable_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
  });
}

void register_upload_job(Program& program) {
  const UploadSettings& s = upload_settings(program.edition);
  program.runtime.register_window(std::string(s.module),
                                  [&program, &s] { return std::make_unique<UploadWindow>(program, s); });
}

}  // namespace qir::monitor
