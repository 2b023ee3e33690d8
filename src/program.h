// The whole program behind process entry: the command-line modes, the
// generated context, the window shell with the program's handlers, its run
// loop and the restart after an update.
//
// The shipped program runs it as built. A build for end-to-end tests runs the
// same program with a variant that points it at servers and files of the
// test's own; nothing in the shipped program can switch to those.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "capture/web_fetch.h"
#include "platform/shell.h"
#include "voice/speech_model.h"

namespace mivora {

struct ProgramVariant {
  // Adjusts the generated configuration once it is built, after an automated
  // run has dropped its updater entry.
  std::function<void(platform::ShellConfig&)> adjust_context;
  // What transcription verifies its speech model against.
  asr::ModelIdentity speech_model = asr::built_in_model_identity();
  // Certificates the updater trusts instead of the system's store; empty for
  // the system's.
  std::string update_trust_pem;
  // The fetcher of articles and link previews; none for the public one.
  std::shared_ptr<web_fetch::Fetcher> web_fetcher;
  // How long a page that does not answer a close request is waited for.
  std::chrono::milliseconds close_answer_bound = platform::kCloseAnswerBound;
};

// Runs the program with `argv`; the answer is the process's exit status.
int run_program(int argc, char** argv, const ProgramVariant& variant = {});

}  // namespace mivora
