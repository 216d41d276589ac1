// The update services module: fetching the package, unpacking it next to itself, and purging
// the system's URL cache. Each operation lets no error reach its caller, except a failed
// allocation in the purge. The one state it keeps is the package itself: opened once after the
// download with writers denied, it serves the digest check and the unpacking, so nothing can
// change it in between, and stays open until FechaPacote.
#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "rtl/text.hpp"
#include "ui/data_module.hpp"
#include "update/staged_update.hpp"
#include "update/update_file_system.hpp"
#include "zip/file_system.hpp"

class TDmAtualizaVersao : public ui::TDataModule {
 public:
  // How far the running download or unpacking has come, from 0 to 1, or below 0 while the
  // download's length is not known; called on the calling thread, often enough that the
  // handler can keep the window answering.
  std::function<void(double fraction)> OnProgress;

  // True when the resource at URL was stored in Path: the service returned S_OK and, for an
  // http or https URL, the server answered with a 2xx status; when the URL ends with
  // "#sha256=<64 hex digits>", the file must have that digest or it is deleted. No message,
  // no retry. The stored file is then opened and kept open as the package.
  bool DownloadFile(const rtl::String& URL, const rtl::String& Path);
  // Unpacks the package (the one DownloadFile opened, or else the file Arquivo) into Arquivo's
  // own directory part (empty: the current directory), all or nothing: decoded into a staging
  // folder there, then swapped in with `aplicativo` moved aside (update/staged_update.hpp). On
  // failure the folder has been put back as it was when "Erro ao descompactar o arquivo:" and
  // the reason are shown, and the result is false.
  bool DescompactarFile(const rtl::String& Arquivo, const update::ApplicationSwap& aplicativo = {});
  // Closes the package, so that it can be deleted.
  void FechaPacote();
  // Removes what the last successful unpacking left behind (the old version's files and the
  // staging folder), with `ocioso` run in between; once the application runs again, since
  // nothing needs them any more. Left for the next run when it fails. Called before the
  // program ends, while the file system the removal uses still exists.
  void RemoveRestosAtualizacao(const std::function<void()>& ocioso);
  // Takes the lock of the folder of the package Arquivo, so that no other updater works there
  // until it is released: waits up to `espera` for another updater to let it go, with `ocioso`
  // run in between. Nothing when it was not obtained, or could not be asked for.
  std::unique_ptr<update::ILock> TravaPasta(const rtl::String& Arquivo,
                                            std::chrono::milliseconds espera,
                                            const std::function<void()>& ocioso);
  // Finishes or undoes an update that an ended run left beside the package Arquivo, and removes
  // its staging folders; `aplicativo` names the executable and backup that such an update may
  // have moved. Silent: what cannot be finished or undone stays, and the unpacking, which
  // looks again, reports it.
  void ConcluiAtualizacaoInterrompida(const rtl::String& Arquivo,
                                      const update::ApplicationSwap& aplicativo);
  // Deletes every entry of the URL cache, one fetched entry at a time, with `ocioso` run in
  // between.
  void DeletaIECache(const std::function<void()>& ocioso = {});

 private:
  std::unique_ptr<zip::IArchive> Pacote;
  std::optional<update::FinishedUpdate> Concluida;  // from the last successful unpacking
};

extern TDmAtualizaVersao* DmAtualizaVersao;
