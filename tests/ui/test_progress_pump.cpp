// SetProgressPosition pumps messages at most once per 25 ms of the tick count. Its own test
// program: the last pump's tick is kept for the whole run of the program, so the very first
// call must be the first of the process.
#include <gtest/gtest.h>

#include <QProgressBar>
#include <cstdint>
#include <memory>

#include "WizardEnv.h"
#include "ui/Main.h"

namespace drak::ui {
namespace {

TEST(ProgressPump, PumpsOncePer25MillisecondsAcrossRunsAndAcrossTheCounterWrap) {
  test::PrivateEnvironment env;
  test::AnsweredDialogs dialogs;
  std::uint32_t now = 1000;
  SetProgressTickSource([&now] { return now; });

  auto window = std::make_unique<TfrmMain>();
  TfrmWizardBase* page = window->CurrentPage();
  page->SetProgressRange(0, 1000);
  test::PumpProbe pump;

  const struct {
    std::uint32_t tick;
    bool pumps;
    const char* why;
  } steps[] = {
      {1000, true, "the first call always pumps"},
      {1001, false, "1 ms later"},
      {1024, false, "24 ms after the last pump"},
      {1025, true, "25 ms after the last pump"},
      {1049, false, "24 ms after that one"},
      {0xFFFFFFF0u, true, "the counter went backwards a long way: far apart"},
      {0xFFFFFFFFu, false, "15 ms later, just before the wrap"},
      {8, false, "24 ms after the last pump, across the wrap"},
      {9, true, "25 ms after the last pump, across the wrap"},
  };
  int position = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.why);
    now = s.tick;
    pump.Arm();
    position += 10;
    page->SetProgressPosition(position);
    EXPECT_EQ(window->ProgressBar->value(), position) << "the position is set every time";
    EXPECT_EQ(pump.Ran(), s.pumps);
  }

  // A second window (as a second run would be) follows the same clock: nothing was reset.
  window = std::make_unique<TfrmMain>();
  window->CurrentPage()->SetProgressRange(0, 1000);
  now = 20;
  pump.Arm();
  window->CurrentPage()->SetProgressPosition(1);
  EXPECT_FALSE(pump.Ran()) << "11 ms after the last pump of the first window";
  now = 34;
  pump.Arm();
  window->CurrentPage()->SetProgressPosition(2);
  EXPECT_TRUE(pump.Ran());

  // Positions outside the range end at its nearest end.
  now = 100;
  window->CurrentPage()->SetProgressPosition(5000);
  EXPECT_EQ(window->ProgressBar->value(), 1000);
  SetProgressTickSource({});
}

}  // namespace
}  // namespace drak::ui
