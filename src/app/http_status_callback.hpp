// A bind-status callback for URLDownloadToFileW that records the HTTP status of the response:
// the service returns S_OK for an error page too, so the status is what tells them apart.
#pragma once
#include <windows.h>
#include <urlmon.h>

#include <atomic>
#include <functional>
#include <utility>

#include "platform/win32/com_ptr.hpp"

class HttpStatusCallback final : public IBindStatusCallback, public IHttpNegotiate {
 public:
  // Called on the calling thread with every progress notice of the transfer: its BINDSTATUS
  // code, and the bytes so far of the total (0 when the length is not known).
  using ProgressFn = std::function<void(ULONG statusCode, ULONG progress, ULONG progressMax)>;
  // A new object, of which the caller holds the one reference; it frees itself when the last
  // reference is released, the caller's or the service's, whichever goes last.
  static win32::ComPtr<HttpStatusCallback> Create(ProgressFn onProgress = nullptr);
  explicit HttpStatusCallback(ProgressFn onProgress) : onProgress_(std::move(onProgress)) {}

  // No more progress notices: the service may hold the object beyond the call.
  void StopProgress() { onProgress_ = nullptr; }
  // 0 until a response has been seen.
  DWORD ResponseCode() const { return responseCode_; }
  // References held now, counting the caller's.
  ULONG References() const { return references_; }

  // IUnknown.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override;

  // IBindStatusCallback: nothing to do but let the transfer run and pass its progress on.
  HRESULT STDMETHODCALLTYPE OnStartBinding(DWORD, IBinding*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetPriority(LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnLowResource(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnProgress(ULONG progress, ULONG progressMax, ULONG statusCode,
                                       LPCWSTR) override {
    if (onProgress_) onProgress_(statusCode, progress, progressMax);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnStopBinding(HRESULT, LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetBindInfo(DWORD*, BINDINFO*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnDataAvailable(DWORD, DWORD, FORMATETC*, STGMEDIUM*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnObjectAvailable(REFIID, IUnknown*) override { return S_OK; }

  // IHttpNegotiate: no extra request headers; the response code is recorded.
  HRESULT STDMETHODCALLTYPE BeginningTransaction(LPCWSTR, LPCWSTR, DWORD,
                                                 LPWSTR* additional) override {
    if (additional) *additional = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnResponse(DWORD code, LPCWSTR, LPCWSTR, LPWSTR* additional) override {
    responseCode_ = code;
    if (additional) *additional = nullptr;
    return S_OK;
  }

 private:
  std::atomic<ULONG> references_{1};
  DWORD responseCode_ = 0;
  ProgressFn onProgress_;
};
