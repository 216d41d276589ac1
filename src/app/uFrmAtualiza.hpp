// The update window: a picture over a one-line status panel. Its start timer's first tick
// reads the two parameters and runs the update sequence.
#pragma once
#include "rtl/text.hpp"
#include "ui/form.hpp"
#include "ui/image.hpp"
#include "ui/panel.hpp"
#include "ui/timer.hpp"

class TFrmAtualiza : public ui::TForm {
 public:
  ui::TPanel Panel1;     // container of the picture
  ui::TPanel PnInforma;  // status panel: the only progress display
  ui::TImage Image1;     // the picture
  ui::TTimer Timer1;     // start timer, one-shot

  TFrmAtualiza();

  void FormShow();
  void Timer1Timer();
  // Performs one update; ends by requesting termination, or returns with the window left open
  // on its last status text when the download or the unpacking failed.
  void AtualizaVersaoAplicativo();

 private:
  // Sets the status text and lets it be painted at once.
  void Informa(const rtl::String& text);

  rtl::String URLVersao;       // parameter 1, unchanged
  rtl::String NomeAplicativo;  // parameter 2, unchanged
};

extern TFrmAtualiza* FrmAtualiza;
