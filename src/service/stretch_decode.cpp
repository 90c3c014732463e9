#include "service/stretch_decode.h"

#include <algorithm>
#include <condition_variable>
#include <cmath>
#include <mutex>
#include <thread>

#include <time.h>
#include <variant>

namespace morvik::service {
namespace {

using decode::StateHash;

struct Line {
  int row = 0;
  bool final = false;
  std::vector<std::uint8_t> pixels;
};

// An event as a decoder gave it, with the first sample of the block whose feeding gave it (the
// recording's length for those the end gave).
struct Event {
  std::int64_t at = 0;
  int to = 0;  // 0: the SSTV listener, 1: the fax listener
  std::variant<decode::PictureStart, Line, decode::PictureEnd, decode::HeardHeader> what;
};

class Recorder final : public decode::DecodeListener {
 public:
  Recorder(std::vector<Event>& events, const std::int64_t& at, int to) : events_(events), at_(at), to_(to) {}
  void PictureStarted(const decode::PictureStart& s) override { events_.push_back({at_, to_, s}); }
  void LineReady(int row, std::span<const std::uint8_t> pixels, bool final) override {
    events_.push_back({at_, to_, Line{row, final, {pixels.begin(), pixels.end()}}});
  }
  void PictureEnded(const decode::PictureEnd& e) override { events_.push_back({at_, to_, e}); }
  void HeaderHeard(const decode::HeardHeader& h) override { events_.push_back({at_, to_, h}); }

 private:
  std::vector<Event>& events_;
  const std::int64_t& at_;
  int to_;
};

void Replay(const Event& e, decode::DecodeListener& sstv, decode::DecodeListener& fax) {
  decode::DecodeListener& l = e.to == 0 ? sstv : fax;
  if (const auto* s = std::get_if<decode::PictureStart>(&e.what)) l.PictureStarted(*s);
  else if (const auto* r = std::get_if<Line>(&e.what)) l.LineReady(r->row, r->pixels, r->final);
  else if (const auto* d = std::get_if<decode::PictureEnd>(&e.what)) l.PictureEnded(*d);
  else if (const auto* h = std::get_if<decode::HeardHeader>(&e.what)) l.HeaderHeard(*h);
}

// One stretch's thread and what it leaves.
struct Stretch {
  std::int64_t begin = 0;            // first sample its decoders are fed
  std::vector<Event> events;
  // Its states at the checkpoints after its cut; a checkpoint whose state could not be told is
  // left unset. Guarded by the run's mutex.
  std::vector<std::optional<StateHash::Digest>> marks;
  bool done = false;                 // no more marks will come
  std::atomic<bool> abandoned{false};  // the stretch before carried on through it
  // Where its own events end: the seam with the stretch it met, or the recording's end.
  std::int64_t until = -1;
  int met = -1;                      // the stretch it met; -1: it read to the end (or stopped)
  bool reached_end = false, failed = false, unable = false;
  // Stopped where a decoder had read what its start partway could not give it (Unsure).
  bool unsure = false;
  double cpu_s = 0;
};

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Run {
  const StretchPlan& plan;
  std::size_t block;
  const std::function<std::unique_ptr<AudioSource>()>& open;
  const StretchDecoders& make;
  Reporter& reporter;
  const std::atomic<bool>& stop;
  std::vector<std::unique_ptr<Stretch>> stretches;
  std::vector<std::atomic<std::int64_t>> reached;  // per stretch: read up to here (for progress)
  std::mutex mutex;
  std::condition_variable changed;
  double rate = 0;

  std::int64_t Cut(int k) const { return plan.cuts[static_cast<std::size_t>(k)]; }
  std::int64_t Check(int k, int m) const { return Cut(k) + m * plan.check_every; }

  // Progress: the samples of [from, to) not yet counted in their stretch.
  void Count(std::int64_t from, std::int64_t to) {
    double seconds = 0;
    for (int k = 0; k < plan.Stretches() && from < to; ++k) {
      const std::int64_t a = std::max(from, Cut(k)), b = std::min(to, Cut(k + 1));
      if (a >= b) continue;
      std::int64_t r = reached[static_cast<std::size_t>(k)].load();
      while (r < b && !reached[static_cast<std::size_t>(k)].compare_exchange_weak(r, b)) {}
      if (r < b) seconds += static_cast<double>(b - std::max(a, r));
    }
    if (seconds > 0) reporter.AddDoneSeconds(seconds / rate);
  }

  static std::optional<StateHash::Digest> StateOf(const std::vector<std::unique_ptr<decode::StreamDecoder>>& decoders) {
    StateHash h;
    for (const auto& d : decoders)
      if (!d->AddState(h)) return std::nullopt;
    return h.Value();
  }

  void Publish(Stretch& s, std::optional<StateHash::Digest> mark) {
    const std::lock_guard<std::mutex> lock(mutex);
    s.marks.push_back(mark);
    changed.notify_all();
  }
  void Done(Stretch& s) {
    const std::lock_guard<std::mutex> lock(mutex);
    s.done = true;
    changed.notify_all();
  }

  // Whether stretch `k`, once done, gave events to its end: to the end of the recording, or to
  // where the stretch after it took over.
  bool Whole(int k) {
    const Stretch& other = *stretches[static_cast<std::size_t>(k)];
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return other.done || stop.load(); });
    return other.done && !other.failed && !other.unable && !other.unsure && (other.reached_end || other.met >= 0);
  }

  // Whether stretch `k`'s state at its checkpoint `m` is `mine`; waits for it to get there.
  bool Meets(int k, int m, const std::optional<StateHash::Digest>& mine) {
    Stretch& other = *stretches[static_cast<std::size_t>(k)];
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return static_cast<int>(other.marks.size()) > m || other.done || stop.load(); });
    if (static_cast<int>(other.marks.size()) <= m) return false;
    const auto& theirs = other.marks[static_cast<std::size_t>(m)];
    return mine && theirs && *mine == *theirs;
  }

  void Read(int j) {
    Stretch& self = *stretches[static_cast<std::size_t>(j)];
    std::int64_t at = self.begin;
    Recorder sstv(self.events, at, 0), fax(self.events, at, 1);
    std::vector<std::unique_ptr<decode::StreamDecoder>> decoders;
    const int last = plan.Stretches() - 1;
    int target = j + 1, check = 0;  // the stretch to meet next and its checkpoint
    try {
      decoders = make(sstv, fax);
      std::unique_ptr<AudioSource> source = open();
      if (at > 0 && source->Skip(at) != at) self.unable = true;
      for (const auto& d : decoders)
        if (!d->StartAt(at, block)) self.unable = true;
      if (self.unable) {
        Done(self);
        return;
      }
      std::vector<float> samples(block);
      while (!stop.load(std::memory_order_relaxed)) {
        if (self.abandoned.load()) break;
        if (j > 0 && static_cast<int>(self.marks.size()) < plan.checks && at == Check(j, static_cast<int>(self.marks.size())))
          Publish(self, StateOf(decoders));
        if (target <= last && at == Check(target, check)) {
          // Met: the next stretch's events are the ones from here on, once it is known to have
          // given them all; until then these decoders wait, to carry on where it could not.
          const bool met = Meets(target, check, StateOf(decoders));
          if (met && Whole(target)) {
            self.until = at;
            self.met = target;
            break;
          }
          if (met || ++check == plan.checks) {
            // Not met (or the next stopped short): these decoders carry on through the next
            // stretch, and meet the one after at its first checkpoint still ahead.
            stretches[static_cast<std::size_t>(target)]->abandoned = true;
            changed.notify_all();
            for (++target, check = 0; target <= last; ++target) {
              check = at < Cut(target) ? 0 : static_cast<int>((at - Cut(target)) / plan.check_every + 1);
              if (check < plan.checks) break;
              stretches[static_cast<std::size_t>(target)]->abandoned = true;
            }
          }
        }
        const std::size_t n = source->Read(samples.data(), samples.size());
        if (n == 0) {
          for (const auto& d : decoders) d->Finish();
          self.reached_end = true;
          self.until = at;
          break;
        }
        for (const auto& d : decoders) d->Feed(samples.data(), n);
        if (std::any_of(decoders.begin(), decoders.end(), [](const auto& d) { return d->Unsure(); })) {
          self.unsure = true;  // this block's events may be wrong: its own end here
          break;
        }
        Count(at, at + static_cast<std::int64_t>(n));
        at += static_cast<std::int64_t>(n);
      }
    } catch (const std::exception&) {
      self.failed = true;
    }
    if (self.until < 0) self.until = at;
    self.cpu_s = ThreadSeconds();
    Done(self);
    // One that gave up on the stretches after it left their threads nothing to wait for.
    for (int k = j + 1; k < target; ++k) stretches[static_cast<std::size_t>(k)]->abandoned = true;
  }
};

}  // namespace

StretchPlan PlanStretches(std::int64_t frames, double rate, std::size_t block, const StretchSettings& settings) {
  StretchPlan plan;
  const auto b = static_cast<std::int64_t>(block);
  const auto blocks_of = [&](double s) { return std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(s * rate / static_cast<double>(b)))); };
  plan.check_every = blocks_of(settings.check_every_s) * b;
  plan.checks = static_cast<int>(std::max<std::int64_t>(1, blocks_of(settings.meet_within_s) * b / plan.check_every));
  plan.lead_in = blocks_of(settings.lead_in_s) * b;
  // No stretch is shorter than its lead-in: shorter ones would cost more in lead-in than they save.
  const std::int64_t shortest = plan.lead_in;
  const int n = std::max(1, settings.stretches);
  plan.cuts.push_back(0);
  if (frames <= 0 || n == 1) {
    plan.cuts.push_back(std::max<std::int64_t>(frames, 0));
    return plan;
  }
  // Each thread reads about as much: the first, with no lead-in, a lead-in more than the others.
  std::int64_t length = settings.stretch_s > 0 ? blocks_of(settings.stretch_s) * b
                                               : ((frames - plan.lead_in) / n + b - 1) / b * b;
  length = std::max(length, shortest);
  const std::int64_t first = settings.stretch_s > 0 ? length : std::max(length, length + plan.lead_in);
  for (std::int64_t c = first; c + shortest <= frames && static_cast<int>(plan.cuts.size()) < n; c += length)
    plan.cuts.push_back(c);
  plan.cuts.push_back(std::max<std::int64_t>(frames, 0));
  return plan;
}

std::optional<StretchOutcome> DecodeInStretches(const StretchPlan& plan, std::size_t block,
                                                const std::function<std::unique_ptr<AudioSource>()>& open,
                                                const StretchDecoders& make, decode::DecodeListener& sstv,
                                                decode::DecodeListener& fax, Reporter& reporter,
                                                const std::atomic<bool>& stop) {
  const int count = plan.Stretches();
  if (count < 2) return std::nullopt;
  Run run{plan, block, open, make, reporter, stop, {}, std::vector<std::atomic<std::int64_t>>(static_cast<std::size_t>(count)), {}, {}, 0};
  {
    auto probe = open();
    run.rate = probe->SampleRate();
  }
  for (int k = 0; k < count; ++k) {
    auto s = std::make_unique<Stretch>();
    s->begin = k == 0 ? 0 : std::max<std::int64_t>(0, plan.cuts[static_cast<std::size_t>(k)] - plan.lead_in);
    run.reached[static_cast<std::size_t>(k)] = plan.cuts[static_cast<std::size_t>(k)];
    run.stretches.push_back(std::move(s));
  }
  std::vector<std::thread> threads;
  for (int k = 0; k < count; ++k) threads.emplace_back([&run, k] { run.Read(k); });
  for (auto& t : threads) t.join();

  // The events of the first stretch up to where it met the next, of that one from there, ...
  StretchOutcome outcome;
  outcome.seams.assign(static_cast<std::size_t>(count - 1), -1);
  for (const auto& s : run.stretches) outcome.threads.push_back({s->begin, s->until, s->cpu_s});
  std::vector<const Event*> chain;
  std::int64_t from = 0;
  for (int k = 0;;) {
    const Stretch& s = *run.stretches[static_cast<std::size_t>(k)];
    if (s.failed || s.unable || s.unsure) return std::nullopt;
    for (const Event& e : s.events)
      if (e.at >= from && (e.at < s.until || (s.reached_end && s.met < 0))) chain.push_back(&e);
    outcome.read_to = s.until;
    if (s.met < 0) {
      outcome.complete = s.reached_end;
      break;
    }
    from = s.until;
    k = s.met;
    outcome.seams[static_cast<std::size_t>(k - 1)] = from;
  }
  for (const Event* e : chain) Replay(*e, sstv, fax);
  return outcome;
}

}  // namespace morvik::service
