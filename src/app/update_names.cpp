#include "app/update_names.hpp"

#include "rtl/paths.hpp"

namespace app {

UpdateNames DeriveUpdateNames(rtl::StringView NomeAplicativo) {
  rtl::String NomeExe = rtl::ExtractFileName(NomeAplicativo);
  const rtl::String Extensao = rtl::ExtractFileExt(NomeAplicativo);
  // A non-empty extension is always the tail of the file-name part.
  NomeExe.resize(NomeExe.size() - Extensao.size());
  return {NomeExe + u".zip", NomeExe + u"_old" + Extensao};
}

}  // namespace app
