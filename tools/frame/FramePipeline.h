// Long work on several threads: frames are read in order, rendered by a pool
// of workers (each frame its own render command) and written in input order.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/frame/Frame.h"

namespace vltool {

// One frame on its way through the program.
struct WorkItem {
  int64_t number = 0;                // 0-based position in the input
  std::string parameters;            // a stream's per-frame text, written back unchanged
  std::vector<unsigned char> bytes;  // the frame as the input or output file holds it
  Frame input;                       // as the effect receives it
  Frame output;                      // as the effect rendered it
  std::shared_ptr<void> media;       // a reader's own record of the frame, kept to the write
  // Frames processed in parts: a copy of the bytes the stages keep, and one
  // number per part (zero when the frame is read) that `afterParts` adds up.
  std::vector<unsigned char> kept;
  std::vector<uint64_t> partCounts;
  // Whatever more the stages keep of a frame from part to part, of a type of
  // their own: the item keeps it from frame to frame for them to reuse.
  std::shared_ptr<void> partRecords;
};

struct FrameStages {
  // On the calling thread, in order: fills the next item; false at the end.
  std::function<bool(WorkItem&)> read;
  // On a worker thread: everything between reading and writing, rendering
  // included. `worker` (0 .. threads - 1) lets a stage keep per-thread tallies.
  std::function<void(WorkItem&, int worker)> process;
  // On a worker thread, in place of `process` when `maxParts` > 1 and there
  // is more than one worker: part `part` of `parts` (0 <= part < parts <=
  // maxParts) of one frame, so that the workers share a frame and fewer frames
  // need to be in flight. The parts of one frame run at once on different
  // workers and must touch disjoint pieces of it; a frame is written when all
  // of them are done. `process` still takes a frame whole on one worker.
  std::function<void(WorkItem&, int part, int parts, int worker)> processPart;
  int maxParts = 1;
  // With frames in parts, optional: on the worker that finished a frame's
  // last part, what needs the whole frame, before it is written. It may keep
  // many workers busy: the plan holds `afterPartsFrames` more frames for it.
  std::function<void(WorkItem&, int worker)> afterParts;
  int afterPartsFrames = 0;
  // On the calling thread, in input order.
  std::function<void(WorkItem&)> write;
  // On the calling thread after each write, with the number of frames done.
  std::function<void(int64_t)> progress;
  // Write (and report progress) on a thread of its own, still in input order,
  // so that writing the done frames overlaps reading the next ones: for a
  // stream whose reading and writing are both copies of its bytes. `read`
  // stays on the calling thread.
  bool writeApart = false;

  // Memory bounds the frames in flight as well as the thread count: a frame
  // read and not yet written holds about `frameBytes`, a busy worker about
  // `workerBytes` more. The run reads ahead and renders at once only as many
  // frames as fit in `memoryBudget` bytes (0: DefaultMemoryBudget()), one at
  // least. With neither size given, only the thread count bounds them.
  size_t frameBytes = 0;
  size_t workerBytes = 0;
  size_t memoryBudget = 0;
  // Frames read ahead beyond one per worker (-1: as many as there are
  // workers). A stage that queues frames of its own beyond the run (an
  // encoder) needs fewer.
  int readAhead = -1;
};

// How many frames a run holds at once and how many workers render them: one
// frame per worker and `readAhead` more (-1: two frames per worker), fewer
// frames and then fewer workers as the budget asks (here 0 is no budget at
// all).
struct FramesInFlight {
  int workers = 1;
  size_t frames = 1;
  int parts = 1;  // each frame processed in this many parts
};
FramesInFlight PlanFramesInFlight(int threads, size_t frameBytes, size_t workerBytes,
                                  size_t memoryBudget, int readAhead = -1);

// The same for frames that split into up to `maxParts` parts: each frame in as
// many parts as there are workers (at most `maxParts`), and only the frames
// that keep the workers busy in flight, two more for the one being read and
// the one being written, and `moreFrames` more beside.
FramesInFlight PlanPartsInFlight(int threads, int maxParts, size_t frameBytes, size_t workerBytes,
                                 size_t memoryBudget, int moreFrames = 0);

// A quarter of the machine's physical memory: the budget unless told otherwise.
size_t DefaultMemoryBudget();

// Runs every frame through the stages with up to `threads` workers (at least 1;
// fewer when the memory budget asks) and returns the number of frames. The first exception of any
// stage stops the run and is rethrown here, after every worker has finished.
int64_t RunFrames(const FrameStages& stages, int threads);

// Shows "frames (of the total), frames per second, elapsed, time left" on one
// line of a terminal. `total` 0: not known.
class ProgressLine {
 public:
  explicit ProgressLine(bool enabled, int64_t total = 0);
  void Update(int64_t frames);
  void Finish();

 private:
  bool enabled_;
  bool shown_ = false;
  double start_;
  double lastShown_ = 0.0;
  int64_t frames_ = 0;
  int64_t total_ = 0;
};

}  // namespace vltool
