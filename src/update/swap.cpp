#include "update/swap.hpp"

#include <algorithm>
#include <chrono>
#include <exception>

#include "rtl/exception.hpp"
#include "update/messages.hpp"
#include "update/plan_path.hpp"

namespace update {

namespace {

constexpr std::chrono::milliseconds kUndoPatience{30000};

class Planner {
 public:
  Planner(IUpdateFileSystem& fs, const UpdateFolders& folders, const rtl::String& base, Idle& idle)
      : fs_(fs), folders_(folders), base_(base), idle_(idle) {}

  // `rel` is the folder's path below the content folder and the target ("" at the top).
  void Plan(const rtl::String& staged, const rtl::String& target, const rtl::String& rel) {
    std::vector<rtl::String> names = fs_.List(staged);
    std::sort(names.begin(), names.end());
    for (const rtl::String& name : names) {
      idle_();
      const rtl::String from = staged + u'\\' + name;
      const rtl::String to = JoinPath(target, name);
      const rtl::String path = rel.empty() ? name : rel + u'\\' + name;
      if (rel.empty() && IsUpdateFolderName(name, base_))
        throw messages::NameIsTheUpdatersOwn(fs_.FullPath(to));
      const PathKind stagedKind = fs_.KindOf(from);
      const PathKind existing = fs_.KindOf(to);
      if (stagedKind == PathKind::Directory && existing == PathKind::Directory) {
        Plan(from, to, path);
        continue;
      }
      if (stagedKind == PathKind::Directory && existing == PathKind::Link)
        throw messages::LinkInTheWay(fs_.FullPath(to));
      if (existing == PathKind::Directory && !fs_.List(to).empty())
        throw messages::FolderInTheWay(fs_.FullPath(to));
      if (existing != PathKind::Missing)
        steps.push_back({StepKind::Keep, path, RollbackName(++kept_), IdentityNow(to)});
      steps.push_back({StepKind::Place, path, {}, IdentityNow(from)});
    }
  }

  std::vector<Step> steps;

 private:
  Identity IdentityNow(const rtl::String& path) {
    const std::optional<Identity> id = fs_.IdentityOf(path);
    // It was there a moment ago: only a change under our feet takes it away.
    if (!id) throw messages::ChangedSinceMoved(fs_.FullPath(path));
    return *id;
  }

  IUpdateFileSystem& fs_;
  const UpdateFolders& folders_;
  const rtl::String& base_;
  Idle& idle_;
  unsigned kept_ = 0;
};

bool Present(IUpdateFileSystem& fs, const rtl::String& path) {
  return fs.KindOf(path) != PathKind::Missing;
}

// Every folder of `rel` below `target` is a real directory, not a link that could lead out.
void CheckThroughDirectories(IUpdateFileSystem& fs, const rtl::String& target,
                             const rtl::String& rel) {
  for (size_t sep = rel.find(u'\\'); sep != rtl::String::npos; sep = rel.find(u'\\', sep + 1)) {
    const rtl::String folder = JoinPath(target, rel.substr(0, sep));
    if (fs.KindOf(folder) != PathKind::Directory)
      throw messages::CannotRestore(fs.FullPath(folder));
  }
}

// The same file, as far as a move can tell: a move to another volume copies it.
bool SameContent(const Identity& a, const Identity& b) {
  return a.kind == b.kind && a.size == b.size && a.lastWrite == b.lastWrite;
}

// The folder of the rollback folder that the Keep step's entry goes into; none for a name alone.
std::optional<rtl::String> RollbackFolder(const Step& step, const UpdateFolders& folders) {
  const rtl::StringView folder = RollbackFolderOf(step.kept);
  if (folder.empty()) return std::nullopt;
  return folders.rollback + u'\\' + rtl::String(folder);
}

}  // namespace

std::vector<Step> PlanSwap(IUpdateFileSystem& fs, const UpdateFolders& folders,
                           const rtl::String& target, const rtl::String& base, Idle& idle) {
  Planner planner(fs, folders, base, idle);
  planner.Plan(folders.content, target, rtl::String());
  return std::move(planner.steps);
}

StepPaths PathsOf(const Step& step, const UpdateFolders& folders, const rtl::String& target) {
  switch (step.kind) {
    case StepKind::Aside:
      return {step.path, step.kept};
    case StepKind::Keep:
      return {JoinPath(target, step.path), folders.rollback + u'\\' + step.kept};
    case StepKind::Place:
      return {folders.content + u'\\' + step.path, JoinPath(target, step.path)};
  }
  return {};
}

bool RunStep(IUpdateFileSystem& fs, const Step& step, const UpdateFolders& folders,
             const rtl::String& target, Idle& idle) {
  const StepPaths p = PathsOf(step, folders, target);
  const RenamePatience patience{std::chrono::milliseconds(2000), [&idle] { idle.Now(); }};
  switch (step.kind) {
    case StepKind::Aside:
      // As the program always did: silent when there is nothing to move or it cannot be moved.
      return fs.FileExists(p.from) && fs.MoveAside(p.from, p.to);
    case StepKind::Keep: {
      // The executable moved aside just before leaves its path free.
      if (!Present(fs, p.from)) return false;
      // Made with its first entry; anything else in its place (a link) fails to be made.
      const std::optional<rtl::String> folder = RollbackFolder(step, folders);
      if (folder && fs.KindOf(*folder) != PathKind::Directory) fs.MakeDirectory(*folder);
      fs.Rename(p.from, p.to, p.from, patience);
      return true;
    }
    case StepKind::Place:
      fs.Rename(p.from, p.to, p.to, patience);
      return true;
  }
  return false;
}

void UndoStep(IUpdateFileSystem& fs, const Step& step, const UpdateFolders& folders,
              const rtl::String& target, Idle& idle) {
  const StepPaths p = PathsOf(step, folders, target);
  const RenamePatience patience{kUndoPatience, [&idle] { idle.Now(); }};
  switch (step.kind) {
    case StepKind::Place: {
      const std::optional<Identity> staged = fs.IdentityOf(p.from);
      if (staged && *staged == step.moved) return;  // never moved
      const std::optional<Identity> placed = fs.IdentityOf(p.to);
      if (!placed) return;  // gone: nothing of the step's is left to move back
      if (*placed != step.moved) throw messages::ChangedSinceMoved(fs.FullPath(p.to));
      if (staged) throw messages::CannotRestore(fs.FullPath(p.from));
      CheckThroughDirectories(fs, target, step.path);
      fs.Rename(p.to, p.from, p.to, patience);
      return;
    }
    case StepKind::Keep: {
      // Only through a real folder of the rollback folder: a link there could lead anywhere.
      if (const std::optional<rtl::String> folder = RollbackFolder(step, folders)) {
        const PathKind kind = fs.KindOf(*folder);
        if (kind == PathKind::Missing) return;  // never moved
        if (kind != PathKind::Directory) throw messages::CannotRestore(fs.FullPath(*folder));
      }
      const std::optional<Identity> kept = fs.IdentityOf(p.to);
      if (!kept) return;  // never moved, or moved back
      if (*kept != step.moved) throw messages::ChangedSinceMoved(fs.FullPath(p.to));
      if (Present(fs, p.from)) throw messages::CannotRestore(fs.FullPath(p.from));
      CheckThroughDirectories(fs, target, step.path);
      fs.Rename(p.to, p.from, p.from, patience);
      return;
    }
    case StepKind::Aside: {
      if (Present(fs, p.from)) return;  // never moved, or moved back
      const std::optional<Identity> backup = fs.IdentityOf(p.to);
      if (!backup) return;
      if (!SameContent(*backup, step.moved)) throw messages::ChangedSinceMoved(fs.FullPath(p.to));
      if (!fs.MoveAside(p.to, p.from)) throw messages::CannotRestore(fs.FullPath(p.from));
      return;
    }
  }
}

std::optional<rtl::String> UndoSteps(IUpdateFileSystem& fs, const std::vector<Step>& steps,
                                     const UpdateFolders& folders, const rtl::String& target,
                                     Idle& idle) {
  std::optional<rtl::String> first;
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
    try {
      UndoStep(fs, *it, folders, target, idle);
    } catch (const rtl::Exception& e) {
      if (!first) first = e.Message();
    } catch (...) {
      if (!first)
        first = messages::CannotRestore(fs.FullPath(PathsOf(*it, folders, target).from)).Message();
    }
    idle();
  }
  return first;
}

}  // namespace update
