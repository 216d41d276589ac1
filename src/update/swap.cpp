#include "update/swap.hpp"

#include <algorithm>
#include <exception>

#include "rtl/exception.hpp"
#include "update/messages.hpp"

namespace update {

namespace {

class Planner {
 public:
  Planner(IUpdateFileSystem& fs, const UpdateFolders& folders, const rtl::String& base)
      : fs_(fs), folders_(folders), base_(base) {}

  void Plan(const rtl::String& staged, const rtl::String& target, bool top) {
    std::vector<rtl::String> names = fs_.List(staged);
    std::sort(names.begin(), names.end());
    for (const rtl::String& name : names) {
      const rtl::String from = staged + u'\\' + name;
      const rtl::String to = JoinPath(target, name);
      if (top && IsUpdateFolderName(name, base_))
        throw messages::NameIsTheUpdatersOwn(fs_.FullPath(to));
      const PathKind stagedKind = fs_.KindOf(from);
      const PathKind existing = fs_.KindOf(to);
      if (stagedKind == PathKind::Directory && existing == PathKind::Directory) {
        Plan(from, to, false);
        continue;
      }
      if (existing == PathKind::Directory && !fs_.List(to).empty())
        throw messages::FolderInTheWay(fs_.FullPath(to));
      if (existing != PathKind::Missing) Add(StepKind::Keep, to, RollbackName());
      Add(StepKind::Place, from, to);
    }
  }

  std::vector<Step> steps;

 private:
  void Add(StepKind kind, const rtl::String& from, const rtl::String& to) { steps.push_back({kind, from, to}); }
  rtl::String RollbackName() { return folders_.rollback + u'\\' + rtl::AsciiToString(std::to_string(++kept_)); }

  IUpdateFileSystem& fs_;
  const UpdateFolders& folders_;
  const rtl::String& base_;
  unsigned kept_ = 0;
};

bool Present(IUpdateFileSystem& fs, const rtl::String& path) { return fs.KindOf(path) != PathKind::Missing; }

void Undo(IUpdateFileSystem& fs, const Step& step) {
  switch (step.kind) {
    case StepKind::Place:
      // The staged name is gone only once the entry was moved to its path.
      if (!Present(fs, step.from) && Present(fs, step.to)) fs.Rename(step.to, step.from, step.to);
      return;
    case StepKind::Keep:
      if (Present(fs, step.to)) {
        if (Present(fs, step.from)) throw messages::CannotRestore(fs.FullPath(step.from));
        fs.Rename(step.to, step.from, step.from);
      }
      return;
    case StepKind::Aside:
      if (!Present(fs, step.from) && Present(fs, step.to) && !fs.MoveAside(step.to, step.from))
        throw messages::CannotRestore(fs.FullPath(step.from));
      return;
  }
}

}  // namespace

std::vector<Step> PlanSwap(IUpdateFileSystem& fs, const UpdateFolders& folders, const rtl::String& target,
                           const rtl::String& base) {
  Planner planner(fs, folders, base);
  planner.Plan(folders.content, target, true);
  return std::move(planner.steps);
}

void RunSteps(IUpdateFileSystem& fs, const std::vector<Step>& steps, const std::function<void()>& movedAside) {
  for (const Step& step : steps) {
    switch (step.kind) {
      case StepKind::Aside:
        // As the program always did: silent when there is nothing to move or it cannot be moved.
        if (fs.FileExists(step.from) && fs.MoveAside(step.from, step.to) && movedAside) movedAside();
        break;
      case StepKind::Keep:
        // The executable moved aside just before leaves its path free.
        if (Present(fs, step.from)) fs.Rename(step.from, step.to, step.from);
        break;
      case StepKind::Place:
        fs.Rename(step.from, step.to, step.to);
        break;
    }
  }
}

bool UndoSteps(IUpdateFileSystem& fs, const std::vector<Step>& steps) {
  bool all = true;
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
    try {
      Undo(fs, *it);
    } catch (const std::exception&) {
      all = false;
    }
  }
  return all;
}

}  // namespace update
