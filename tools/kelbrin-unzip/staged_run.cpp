#include "staged_run.hpp"

#include <memory>

#include "platform/system_file_system.hpp"
#include "rtl/exception.hpp"
#include "rtl/paths.hpp"
#include "update/recovery.hpp"
#include "update/staged_update.hpp"
#include "update/target_lock.hpp"
#include "update/update_folders.hpp"

namespace tools {

namespace {

// The text after the last separator; the slash separates too, as it does on both systems'
// command lines.
rtl::String FileNamePart(const rtl::String& path) {
  const size_t pos = path.find_last_of(u"\\/:");
  return pos == rtl::String::npos ? path : path.substr(pos + 1);
}

bool EndsWithZipNoCase(const rtl::String& name) {
  static constexpr char16_t kZip[] = u".zip";
  constexpr size_t kLength = 4;
  if (name.size() < kLength) return false;
  for (size_t i = 0; i < kLength; ++i) {
    char16_t c = name[name.size() - kLength + i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != kZip[i]) return false;
  }
  return true;
}

rtl::String PackageBase(const rtl::String& archive) {
  rtl::String name = FileNamePart(archive);
  if (EndsWithZipNoCase(name)) name.resize(name.size() - 4);
  return name;
}

// The executable and its backup "<name>_old<ext>" in the target, as the updater derives them.
update::ApplicationSwap Swap(const StagedRun& run) {
  update::ApplicationSwap swap;
  if (run.executable.empty()) return swap;
  const rtl::String name = FileNamePart(run.executable);
  const rtl::String extension = rtl::ExtractFileExt(name);
  swap.application = run.executable;
  swap.backup = update::JoinPath(
      run.target, name.substr(0, name.size() - extension.size()) + u"_old" + extension);
  return swap;
}

std::unique_ptr<update::ILock> Lock(update::IUpdateFileSystem& fs, const StagedRun& run) {
  std::unique_ptr<update::ILock> lock = update::LockTarget(fs, run.target, run.lockWait);
  if (!lock)
    throw rtl::Exception(
        u"Cannot lock \"" + fs.FullPath(run.target) + u"\". Another update is running there",
        rtl::ErrorKind::CannotCreate);
  return lock;
}

}  // namespace

void RunUpdate(const rtl::String& archive, const StagedRun& run) {
  platform::SystemFileSystem fs;
  const std::unique_ptr<update::ILock> lock = Lock(fs, run);
  std::unique_ptr<zip::IArchive> opened = fs.OpenArchive(archive);
  update::FinishedUpdate finished =
      update::ExtractStaged(*opened, fs, run.target, PackageBase(archive), Swap(run));
  // Nothing to start again here: the old version and the staging folder go at once, under the lock.
  finished.Remove();
}

void RunRecovery(const rtl::String& base, const StagedRun& run) {
  platform::SystemFileSystem fs;
  const std::unique_ptr<update::ILock> lock = Lock(fs, run);
  update::RecoverInterruptedUpdates(fs, run.target, base, Swap(run));
}

}  // namespace tools
