// The update window: a picture over a one-line status panel. Its start timer's first tick
// reads the two parameters and runs the update sequence. While the update's swap runs, the
// window holds up the end of the Windows session, and finishes the swap at once when the
// session ends all the same.
#pragma once
#include <functional>
#include <memory>
#include <optional>

#include "rtl/text.hpp"
#include "ui/form.hpp"
#include "ui/image.hpp"
#include "ui/panel.hpp"
#include "ui/progress_bar.hpp"
#include "ui/shutdown_block_reason.hpp"
#include "ui/taskbar.hpp"
#include "ui/timer.hpp"
#include "update/update_file_system.hpp"

class TFrmAtualiza : public ui::TForm {
 public:
  ui::TPanel Panel1;              // container of the picture
  ui::TPanel PnInforma;           // status panel: the only progress display
  ui::TImage Image1;              // the picture
  ui::TTimer Timer1;              // start timer, one-shot
  ui::TProgressBar ProgressBar1;  // under the status text: the download, then the unpacking
  ui::TTaskbar Taskbar1;          // the same progress on the taskbar button

  TFrmAtualiza();

  void FormShow();
  void Timer1Timer();
  // Performs one update; ends by requesting termination, or returns with the window left open
  // on its last status text when the folder could not be locked, or the download or the
  // unpacking failed.
  void AtualizaVersaoAplicativo();

 private:
  // Sets the status text and lets it be painted at once.
  void Informa(const rtl::String& text);
  // Shows how far the running step has come (0 to 1; below 0: a marquee, the end not known)
  // on the bar and the taskbar button, and lets pending messages run.
  void MostraProgresso(double fraction);
  // Lets pending messages run. Called from within the download, the unpacking and the swap,
  // it never runs the messages twice over: a notice that comes while they run does nothing.
  void ProcessaMensagens();
  // Told by the swap when it begins, with what finishes it at once, and when it ends (empty).
  void TrocaEmCurso(const std::function<void()>& concluiAgora);
  // The session may end only while no swap runs.
  bool PodeEncerrarSessao();
  // The session ends: a running swap is finished at once, before the system ends the process.
  void EncerraSessao(bool encerrando);
  // The bar and the button show that the step failed.
  void MostraFalha();
  // A fixed wait of the sequence, during which the window keeps answering.
  void Pausa();

  bool processando_ = false;  // pending messages are being run from ProcessaMensagens

  // The lock of the application's folder: held from the start of the update until the program
  // ends, so that a second updater started there waits for this one.
  std::unique_ptr<update::ILock> TravaPasta;
  std::function<void()> ConcluiTroca;  // while the swap runs: finishes it at once
  std::optional<ui::ShutdownBlockReason> BloqueioEncerramento;  // while the swap runs

  rtl::String URLVersao;       // parameter 1, unchanged
  rtl::String NomeAplicativo;  // parameter 2, unchanged
};

extern TFrmAtualiza* FrmAtualiza;
