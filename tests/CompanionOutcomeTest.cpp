// How the install step judges a tracker: its code (the companion's exit
// status, the log's) comes from what the procedures report step by step,
// never from their messages.

#include <gtest/gtest.h>

#include "Companion.h"
#include "Install.h"

namespace {

using cli::ExitCode;
using transfer::Outcome;
using transfer::StepOutcome;
using transfer::StepResult;
using End = Outcome::End;

StepOutcome Step(int step, StepResult result) {
  return {step, result};
}

// Only the end and the steps are set here; everything else in the outcome keeps its default, so a
// case that needs notConfigured or a failed store sets it on the returned object. The steps are
// taken by value and moved in, which lets a case pass a braced list of Step calls.
Outcome Finished(End end, std::vector<StepOutcome> steps = {}) {
  Outcome outcome;
  outcome.end = end;
  outcome.steps = std::move(steps);
  return outcome;
}

// End::Completed alone decides nothing: the same end gives kDone, kLinkFailure, kRegisterFailure
// or kMismatch, depending on the steps, the stored state, the read-back and the comparison.
TEST(CompanionExitCode, FollowsTheOutcomeOfTheWriteAndItsReadBack) {
  Outcome notConfigured = Finished(End::Completed);
  notConfigured.notConfigured = true;
  Outcome registerFailed = Finished(End::Stopped);
  registerFailed.stored = Outcome::Stored::Failed;
  Outcome storedThenFailed = Finished(End::Completed);
  storedThenFailed.stored = Outcome::Stored::Failed;
  const Outcome readBackDone = Finished(End::Completed);

  // Where the write was refused, stopped or could not open the link, the read-back is a default
  // Outcome made by {}, since none would have been run. Its address is still passed, so WriteCode
  // gets a non-null pointer in every case.
  const struct {
    const char* why;
    Outcome write, readBack;
    bool mismatches;
    ExitCode exit;
  } cases[] = {
      {"written and kept", Finished(End::Completed), readBackDone, false, cli::kDone},
      {"the record method's answer is never judged",
       Finished(End::Completed, {Step(tracker::kWriteRecordMethod, StepResult::Unanswered)}),
       readBackDone, false, cli::kDone},
      {"refused before anything was sent", Finished(End::Refused), {}, false, cli::kRefused},
      {"the link did not open", Finished(End::NotOpened), {}, false, cli::kLinkFailure},
      {"a step stopped the write",
       Finished(End::Stopped, {Step(tracker::kWritePin, StepResult::Refused)}),
       {},
       false,
       cli::kLinkFailure},
      {"the register failed", registerFailed, {}, false, cli::kRegisterFailure},
      {"the register failed after the last step", storedThenFailed, readBackDone, false,
       cli::kRegisterFailure},
      {"both inputs refused, the write went on",
       Finished(End::Completed, {Step(tracker::kWriteInput1, StepResult::Refused),
                                 Step(tracker::kWriteInput2, StepResult::Unanswered)}),
       readBackDone, false, cli::kLinkFailure},
      {"the phone number refused, the write went on",
       Finished(End::Completed, {Step(tracker::kWritePhone, StepResult::Refused)}), readBackDone,
       false, cli::kLinkFailure},
      {"the read-back stopped", Finished(End::Completed), Finished(End::Stopped), false,
       cli::kLinkFailure},
      {"the read-back could not read the address", Finished(End::Completed),
       Finished(End::Completed, {Step(tracker::kReadServer, StepResult::Unanswered)}), false,
       cli::kLinkFailure},
      {"a setting kept with another value", Finished(End::Completed), readBackDone, true,
       cli::kMismatch},
      {"a setting reported never set after the write", Finished(End::Completed), notConfigured,
       false, cli::kMismatch},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(install::WriteCode(c.write, &c.readBack, c.mismatches), c.exit) << c.why;
  }
}

// The same notConfigured outcome that counts as kMismatch when it is the read-back of a write is
// kDone here: a new tracker may be read before its first write.
TEST(CompanionExitCode, AReadOfATrackerNeverConfiguredIsNoFailure) {
  Outcome notConfigured = Finished(End::Completed);
  notConfigured.notConfigured = true;
  EXPECT_EQ(install::ReadCode(notConfigured), cli::kDone);
  EXPECT_EQ(install::ReadCode(Finished(End::Completed)), cli::kDone);
  EXPECT_EQ(install::ReadCode(Finished(End::NotOpened)), cli::kLinkFailure);
  EXPECT_EQ(install::ReadCode(Finished(End::Stopped)), cli::kLinkFailure);
  // Reaching the end is not enough for a read either: one unanswered step makes a completed read a
  // link failure.
  EXPECT_EQ(install::ReadCode(
                Finished(End::Completed, {Step(tracker::kReadPhone, StepResult::Unanswered)})),
            cli::kLinkFailure);
}

// Of the three steps the accepted server step gives no name, and the refused first input gives all
// four of its keys. The record method gives none although it went unanswered, in line with the
// rule above that its answer is not judged. The vectors are compared whole, so the order of the
// names counts too.
TEST(CompanionExitCode, NotTakenNamesEverySettingOfAFailedStep) {
  const Outcome write =
      Finished(End::Completed, {Step(tracker::kWriteServer, StepResult::Accepted),
                                Step(tracker::kWriteInput1, StepResult::Refused),
                                Step(tracker::kWriteRecordMethod, StepResult::Unanswered)});
  std::vector<std::string> names;
  for (const tracker::Setting* setting : write.NotTaken()) names.push_back(KeyName(*setting));
  EXPECT_EQ(names, (std::vector<std::string>{"[DEVICE] GPRS1", "[DEVICE] SMS1",
                                             "[DEVICE] InputBox1", "[DEVICE] TelNum1"}));
  EXPECT_TRUE(Finished(End::Refused).NotTaken().empty());
}

// The kind of setting decides how two texts are compared: "05" and "5" are one record period but
// two different phones. An empty text is not the number zero, so a value that is absent cannot
// pass for a 0 that was read.
TEST(CompanionCompare, NumbersAsNumbersAndTextsAsTheyAre) {
  const tracker::Setting& period = tracker::SettingOf(tracker::Field::RecordPeriod);
  const tracker::Setting& phone = tracker::SettingOf(tracker::Field::Phone);
  EXPECT_TRUE(install::SameValue(period, "05", "5"));
  EXPECT_TRUE(install::SameValue(period, "+30", "30"));
  EXPECT_FALSE(install::SameValue(period, "5", "6"));
  EXPECT_FALSE(install::SameValue(period, "", "0"));
  EXPECT_FALSE(install::SameValue(phone, "05", "5"));
  EXPECT_TRUE(install::SameValue(phone, "+7900", "+7900"));
}

}  // namespace
