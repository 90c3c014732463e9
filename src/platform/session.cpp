#include "platform/session.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

#include "platform/interface_box.h"
#include "platform/key_script.h"
#include "platform/snapshot.h"

namespace morvik {

Session::Session(const Options& options) : options_(options) {
  platform_ = std::make_unique<Platform>(options.start_time ? *options.start_time : -1.0);
  Platform& p = *platform_;

  std::string script_text;
  if (options.keys_file) {
    std::ifstream in(*options.keys_file, std::ios::binary);
    if (!in) throw SetupError("cannot read key script " + *options.keys_file);
    script_text.assign(std::istreambuf_iterator<char>(in), {});
  }
  if (options.keys) script_text += *options.keys;
  try {
    p.keyboard.SetScript(ParseKeyScript(script_text));
  } catch (const KeyScriptError& e) {
    throw SetupError(e.what());
  }

  if (options.snapshot_dir) {
    struct stat st{};
    if (stat(options.snapshot_dir->c_str(), &st) != 0 && mkdir(options.snapshot_dir->c_str(), 0777) != 0)
      throw SetupError("cannot create snapshot directory " + *options.snapshot_dir);
  }

  box_ = CreateInterfaceBox(options, p.clock);
  if (box_) p.ports.Attach(options.port, box_.get());

  frontend_ = options.headless ? CreateHeadlessFrontend(p) : CreateWindowFrontend(p, options);
  Frontend* fe = frontend_.get();
  p.keyboard.SetIdleHandler([fe] { fe->Idle(); });
  p.keyboard.SetWaitHook([this] { OnWaitBegins(); });
  p.clock.AddHook([fe] { fe->Pump(); });
  p.clock.SetSpeed(options.EffectiveSpeed());
}

Session::~Session() {
  try {
    Finish();
  } catch (...) {
  }
}

void Session::OnWaitBegins() {
  if (!options_.snapshot_dir) return;
  char name[32];
  std::snprintf(name, sizeof name, "/%04d.png", ++snapshot_number_);
  WriteSnapshot(platform_->display, *options_.snapshot_dir + name);
}

void Session::Finish() {
  if (finished_) return;
  finished_ = true;
  if (options_.snapshot && !WriteSnapshot(platform_->display, *options_.snapshot))
    std::fprintf(stderr, "morvik: cannot write snapshot %s\n", options_.snapshot->c_str());
  if (frontend_) frontend_->Close();
  box_.reset();  // flushes and closes the output audio
}

}  // namespace morvik
