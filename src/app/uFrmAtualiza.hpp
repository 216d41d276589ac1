// The update window: a picture over a one-line status panel. Its start timer's first tick
// reads the two parameters and runs the update sequence.
#pragma once
#include "rtl/text.hpp"
#include "ui/form.hpp"
#include "ui/image.hpp"
#include "ui/panel.hpp"
#include "ui/progress_bar.hpp"
#include "ui/taskbar.hpp"
#include "ui/timer.hpp"

class TFrmAtualiza : public ui::TForm {
 public:
  ui::TPanel Panel1;     // container of the picture
  ui::TPanel PnInforma;  // status panel: the only progress display
  ui::TImage Image1;     // the picture
  ui::TTimer Timer1;     // start timer, one-shot
  ui::TProgressBar ProgressBar1;  // under the status text: the download, then the unpacking
  ui::TTaskbar Taskbar1;          // the same progress on the taskbar button

  TFrmAtualiza();

  void FormShow();
  void Timer1Timer();
  // Performs one update; ends by requesting termination, or returns with the window left open
  // on its last status text when the download or the unpacking failed.
  void AtualizaVersaoAplicativo();

 private:
  // Sets the status text and lets it be painted at once.
  void Informa(const rtl::String& text);
  // Shows how far the running step has come (0 to 1; below 0: a marquee, the end not known)
  // on the bar and the taskbar button, and lets pending messages run. Called from within the
  // download and the unpacking, it never runs the messages twice over.
  void MostraProgresso(double fraction);
  // The bar and the button show that the step failed.
  void MostraFalha();
  // A fixed wait of the sequence, during which the window keeps answering.
  void Pausa();

  bool processando_ = false;  // pending messages are being run from MostraProgresso

  rtl::String URLVersao;       // parameter 1, unchanged
  rtl::String NomeAplicativo;  // parameter 2, unchanged
};

extern TFrmAtualiza* FrmAtualiza;
