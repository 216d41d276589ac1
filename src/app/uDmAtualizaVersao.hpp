// The update services module: fetching the package, unpacking it next to itself, and purging
// the system's URL cache. Each operation is complete in itself and lets no error reach its
// caller, except a failed allocation in the purge.
#pragma once
#include <functional>

#include "rtl/text.hpp"
#include "ui/data_module.hpp"

class TDmAtualizaVersao : public ui::TDataModule {
 public:
  // How far the running download or unpacking has come, from 0 to 1, or below 0 while the
  // download's length is not known; called on the calling thread, often enough that the
  // handler can keep the window answering.
  std::function<void(double fraction)> OnProgress;

  // True when the resource at URL was stored in Path: the service returned S_OK and, for an
  // http or https URL, the server answered with a 2xx status; when the URL ends with
  // "#sha256=<64 hex digits>", the file must have that digest or it is deleted. No message,
  // no retry.
  bool DownloadFile(const rtl::String& URL, const rtl::String& Path);
  // Checks the whole archive, then extracts it into its own directory part (empty: the current
  // directory); a damaged archive writes nothing. On failure shows "Erro ao descompactar o arquivo:" and the extractor's text, and is false.
  bool DescompactarFile(const rtl::String& Arquivo);
  // Deletes every entry of the URL cache, one fetched entry at a time.
  void DeletaIECache();
};

extern TDmAtualizaVersao* DmAtualizaVersao;
