/*
 * Implements the callback object's lifetime and interface lookup: it starts with one reference,
 * each successful query adds one, and the last release deletes it.
 */
#include "app/http_status_callback.hpp"

#include <memory>

win32::ComPtr<HttpStatusCallback> HttpStatusCallback::Create(ProgressFn onProgress) {
  return win32::ComPtr<HttpStatusCallback>::Adopt(
      std::make_unique<HttpStatusCallback>(std::move(onProgress)).release());
}

ULONG STDMETHODCALLTYPE HttpStatusCallback::Release() {
  // Kept in a local because references_ is gone once the object is freed below.
  const ULONG left = --references_;
  // The last reference owns the object: it is freed as this owner goes out of scope.
  if (left == 0) {
    std::unique_ptr<HttpStatusCallback> last(this);
  }
  return left;
}

HRESULT STDMETHODCALLTYPE HttpStatusCallback::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  // Both bases derive from IUnknown, so one is picked for it, giving the same pointer every time.
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IBindStatusCallback)) {
    *object = static_cast<IBindStatusCallback*>(this);
  } else if (IsEqualIID(riid, IID_IHttpNegotiate)) {
    *object = static_cast<IHttpNegotiate*>(this);
  } else {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}
