#include "tests/stress/StressRun.h"

#include <gtest/gtest.h>

// Every rate, host block size and input kind, one and two channels with a change mid-stream, while the host,
// the editor and the state thread work the same instance. Run under both sanitizers by scripts/test.
TEST(StressConcurrency, EveryRateBlockAndInputWithAutomation)
{
  const Stress::Figures figures = Stress::Run(Stress::Options::Short());
  std::printf("stress: %s\n", figures.Summary().c_str());
  for (const std::string& fault : figures.faults)
    ADD_FAILURE() << fault;
  EXPECT_GT(figures.stateReads, 0);
  EXPECT_GT(figures.editorCycles, 0);
}

// The latency the host is told matches the delay of an impulse, with the chain at twice the host rate and at
// the host rate.
TEST(StressLatency, ReportedLatencyIsTheImpulseDelay)
{
  for (const double rate : {8000.0, 44100.0, 44100.5, 48000.0, 48001.0, 96000.0, 384000.0})
  {
    SCOPED_TRACE(rate);
    const Stress::LatencyMeasurement latency = Stress::MeasureLatency(rate);
    EXPECT_NEAR(latency.measured, latency.reported, 0.5);
    EXPECT_EQ(latency.reported, rate <= 48000.0 ? 5 : 0);
    std::printf("latency at %g Hz: measured %.3f, reported %d\n", rate, latency.measured, latency.reported);
  }
}
