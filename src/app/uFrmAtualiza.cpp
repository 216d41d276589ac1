#include "app/uFrmAtualiza.hpp"

#include <windows.h>

#include <chrono>
#include <cmath>

#include "app/application_exit.hpp"
#include "app/messages.hpp"
#include "app/shell_start.hpp"
#include "app/uDmAtualizaVersao.hpp"
#include "app/uFrmAtualiza_design.hpp"
#include "app/update_names.hpp"
#include "rtl/command_line.hpp"
#include "platform/files.hpp"
#include "rtl/wide.hpp"
#include "ui/application.hpp"
#include "ui/show_message.hpp"

using ui::Application;

TFrmAtualiza* FrmAtualiza = nullptr;

namespace {
constexpr DWORD kPause = 1000;  // milliseconds
// How long a second updater in the same folder waits for the first to end.
constexpr std::chrono::seconds kLockWait{60};
#ifdef KELBRIN_MUTANT_PAUSE
int pauses = 0;  // a test build's fault (KELBRIN_TEST_MUTANT), never in the shipped program
#endif
}  // namespace

TFrmAtualiza::TFrmAtualiza() : ui::TForm(frm_atualiza::kForm) {
  // Creation order: Panel1, Image1 inside it, then the status panel.
  Insert(Panel1, frm_atualiza::kPanel1);
  Insert(Image1, frm_atualiza::kImage1, &Panel1);
  Insert(PnInforma, frm_atualiza::kPnInforma);
  Insert(ProgressBar1, frm_atualiza::kProgressBar1, &PnInforma);
  ProgressBar1.Max(frm_atualiza::kProgressBar1Max);
  Timer1.Enabled(frm_atualiza::kTimer1Enabled);
  Timer1.Interval(frm_atualiza::kTimer1Interval);
  Timer1.OnTimer = [this] { Timer1Timer(); };
  OnShow = [this] { FormShow(); };
  OnQueryEndSession = [this] { return PodeEncerrarSessao(); };
  OnEndSession = [this](bool encerrando) { EncerraSessao(encerrando); };
}

void TFrmAtualiza::FormShow() { Timer1.Enabled(true); }

void TFrmAtualiza::Informa(const rtl::String& text) {
  PnInforma.Caption(text);
  Application.ProcessMessages();
}

void TFrmAtualiza::MostraProgresso(double fraction) {
  if (!ProgressBar1.Visible()) {
    ProgressBar1.Visible(true);
    Taskbar1.ProgressState(Handle(), ui::TTaskbarProgressState::Normal);
  }
  if (fraction < 0) {
    if (ProgressBar1.Style() != ui::TProgressBarStyle::pbstMarquee) {
      ProgressBar1.Style(ui::TProgressBarStyle::pbstMarquee);
      Taskbar1.ProgressState(Handle(), ui::TTaskbarProgressState::Indeterminate);
    }
  } else {
    const int max = ProgressBar1.Max();
    const int position = static_cast<int>(std::lround(std::fmin(fraction, 1.0) * max));
    if (ProgressBar1.Style() != ui::TProgressBarStyle::pbstNormal) {
      ProgressBar1.Style(ui::TProgressBarStyle::pbstNormal);
      Taskbar1.ProgressState(Handle(), ui::TTaskbarProgressState::Normal);
    }
    if (position != ProgressBar1.Position()) {
      ProgressBar1.Position(position);
      Taskbar1.ProgressValue(Handle(), static_cast<uint64_t>(position), static_cast<uint64_t>(max));
    }
  }
  // The service may notify again while its own messages run: those notices only move the bar.
  ProcessaMensagens();
}

void TFrmAtualiza::ProcessaMensagens() {
  if (processando_) return;
  processando_ = true;
  Application.ProcessMessages();
  processando_ = false;
}

void TFrmAtualiza::TrocaEmCurso(const std::function<void()>& concluiAgora) {
  ConcluiTroca = concluiAgora;
  if (ConcluiTroca) {
    BloqueioEncerramento.emplace(Handle(), PnInforma.Caption());
  } else {
    BloqueioEncerramento.reset();
  }
}

bool TFrmAtualiza::PodeEncerrarSessao() { return !ConcluiTroca; }

void TFrmAtualiza::EncerraSessao(bool encerrando) {
  if (!encerrando || !ConcluiTroca) return;
  // A copy: the swap says it has ended while this runs, which empties ConcluiTroca.
  const std::function<void()> conclui = ConcluiTroca;
  try {
    conclui();
  } catch (const std::exception&) {
    // The swap reports its own failure where it was started, once this message has returned;
    // no message box may open as the session ends.
  }
}

void TFrmAtualiza::MostraFalha() {
  if (!ProgressBar1.Visible()) return;
  ProgressBar1.Style(ui::TProgressBarStyle::pbstNormal);
  ProgressBar1.State(ui::TProgressBarState::pbsError);
  Taskbar1.ProgressState(Handle(), ui::TTaskbarProgressState::Error);
}

void TFrmAtualiza::Pausa() {
  // Ends no sooner than the pause's length, whatever the messages cost.
  using Clock = std::chrono::steady_clock;
  DWORD length = kPause;
#ifdef KELBRIN_MUTANT_PAUSE
  if (++pauses == KELBRIN_MUTANT_PAUSE) length = KELBRIN_MUTANT_PAUSE_MS;
#endif
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(length);
  for (;;) {
    Application.ProcessMessages();
    const Clock::time_point now = Clock::now();
    if (now >= end) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count() + 1;
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left), QS_ALLINPUT);
  }
}

void TFrmAtualiza::Timer1Timer() {
  // First: the timer fires once, and no tick can re-enter while messages run below.
  Timer1.Enabled(false);
  Informa(app::messages::kTitle);

  const rtl::String commandLine = rtl::FromW(::GetCommandLineW());
  URLVersao = rtl::ParamStr(commandLine, 1);
  NomeAplicativo = rtl::ParamStr(commandLine, 2);

  if (rtl::IsBlank(URLVersao) || rtl::IsBlank(NomeAplicativo)) {
    ui::ShowMessagePos(app::messages::kParametersMissing, -1, -1);
    Application.Terminate();
    return;
  }
  AtualizaVersaoAplicativo();
}

void TFrmAtualiza::AtualizaVersaoAplicativo() {
  // Naming: package and backup from the file-name part alone, in the current directory.
  const app::UpdateNames names = app::DeriveUpdateNames(NomeAplicativo);
  const rtl::String& NomeZip = names.NomeZip;
  const rtl::String& NomeExe = names.NomeExe;

  // One updater per folder: a second one started here waits for this one to end, the window
  // answering, and gives up after a while as a failed download does, with nothing touched.
  TravaPasta =
      DmAtualizaVersao->TravaPasta(NomeZip, kLockWait, [] { Application.ProcessMessages(); });
  if (!TravaPasta) {
    MostraFalha();
    return;
  }

  // The swap names the executable and its backup (the recovery too, for an ended run's move
  // aside); it keeps the window answering and holds up the end of the session while it runs.
  update::ApplicationSwap aplicativo;
  aplicativo.application = NomeAplicativo;
  aplicativo.backup = NomeExe;
  aplicativo.beforeSwap = [this] {
    app::WaitForApplicationExit(NomeAplicativo, [] { Application.ProcessMessages(); });
  };
  aplicativo.movedAside = [this] { Pausa(); };
  aplicativo.idle = [this] { ProcessaMensagens(); };
  aplicativo.swapping = [this](const std::function<void()>& concluiAgora) {
    TrocaEmCurso(concluiAgora);
  };

  // An update that an ended run left half done is finished or undone before anything else.
  DmAtualizaVersao->ConcluiAtualizacaoInterrompida(NomeZip, aplicativo);

  // Downloading: the bar appears, a marquee until the server gives the length.
  DmAtualizaVersao->OnProgress = [this](double fraction) { MostraProgresso(fraction); };
  Informa(app::messages::kDownloading);
  MostraProgresso(-1);
  if (!DmAtualizaVersao->DownloadFile(URLVersao, NomeZip)) {
    MostraFalha();
    return;
  }
  Pausa();

  // Unpacking: the package is decoded into a staging folder first, with the application
  // untouched; then, once the application has exited (it would still hold its files), the
  // executable is moved aside (silent when there is nothing to move or the move fails; never
  // replaces) and the staged entries are swapped in; the pause after the move comes once the
  // swap is committed. A failure puts everything back, the executable included, before the
  // module shows its message.
  Informa(app::messages::kUnpacking);
  const bool unpacked = DmAtualizaVersao->DescompactarFile(NomeZip, aplicativo);
  DmAtualizaVersao->FechaPacote();
  if (!unpacked) {
    MostraFalha();
    return;
  }

  // Finishing: the purge and the termination request run even when the guarded steps fail.
  // The window answers through every step to the end.
  Informa(app::messages::kUpdated);
  Pausa();
  const auto mensagens = [this] { ProcessaMensagens(); };
  try {
    rtl::DeleteFile(NomeExe);
    ProcessaMensagens();
    rtl::DeleteFile(NomeZip);
    ProcessaMensagens();
    app::OpenThroughShell(Handle(), NomeAplicativo, mensagens);
  } catch (...) {
    DmAtualizaVersao->RemoveRestosAtualizacao(mensagens);
    DmAtualizaVersao->DeletaIECache(mensagens);
    Application.Terminate();
    throw;
  }
  // The old version's files go once the new one runs: its start does not wait for them.
  DmAtualizaVersao->RemoveRestosAtualizacao(mensagens);
  DmAtualizaVersao->DeletaIECache(mensagens);
  Application.Terminate();
}
