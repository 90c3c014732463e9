#pragma once
// The operator's program run after each saved picture (--on-picture): the PNG's path as its one
// argument, the picture's JSON line on its standard input. It is executed directly, never through
// a shell, so nothing that came off the air or from a file name can become a command. One runs at
// a time, in the order the pictures were saved, on a thread of its own, so the decoders never
// wait for it; a failure, a program that will not end, or a queue that overflows is reported and
// the station carries on.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "service/channel_listener.h"
#include "service/reporter.h"

namespace morvik::service {

struct PictureHookSettings {
  std::string program;  // a path, or a name looked up on PATH
  // A run that lasts longer is killed (with whatever it started in its process group).
  std::chrono::milliseconds time_limit = std::chrono::minutes(2);
  std::size_t longest_queue = 64;  // pictures waiting; more are reported and not handed on
};

class PictureHook final : public ChannelListener {
 public:
  PictureHook(PictureHookSettings settings, Reporter& reporter);
  ~PictureHook() override;  // runs what is waiting, then ends

  void PictureReported(const std::string& source, const PictureReport& report) override;

 private:
  struct Job {
    std::string png, json;
  };
  void Work();
  void RunOne(const Job& job);

  PictureHookSettings settings_;
  Reporter& reporter_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> queue_;
  bool closing_ = false;
  std::thread worker_;
};

}  // namespace morvik::service
