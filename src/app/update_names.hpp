// The file names one update works with, derived from the application's path: the package
// downloaded next to the updater and the backup the application is moved to.
#pragma once
#include "rtl/text.hpp"

namespace app {

struct UpdateNames {
  rtl::String NomeZip;  // the package: base name + ".zip"
  rtl::String NomeExe;  // the backup: base name + "_old" + the application's extension
};

// Built from the file-name part alone, so both resolve against the current directory.
UpdateNames DeriveUpdateNames(rtl::StringView NomeAplicativo);

}  // namespace app
