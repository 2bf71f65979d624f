/*
 * Ends an operation: a commit keeps its changes, a rollback drops them before the files close.
 */
#include "shell/state.h"

namespace quillary {

void close_all_files(State& s) {
  s.pager.rollback();
  s.file2.close();
  s.file3.close();
  s.file1.close();
  s.index.reset();
}

void commit_changes(State& s) {
  s.pager.commit();
}

}  // namespace quillary
