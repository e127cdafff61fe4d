/*
 * Gtest cases pin down what a QuilloTarvel instance reports to the framework and how it starts
 * out. They cover its identity and editor size limits, the engine's initial learning flags and
 * band layout, the six declared parameters and how each one moves the engine, the factory, and
 * what comes out of a block that arrives while the instance is busy. Most cases build a
 * QuilloTarvelProbe directly to read its members. Cases that need audio or parameter routing go
 * through a HostDriver and reach the probe with QuilloTarvelProbe::Of.
 */
#include "plugin/QuilloTarvel.h"

#include "tests/plugin/QuilloTarvelProbe.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

TEST(QuilloTarvel, ConfigurationAsHandedToTheFramework)
{
  QuilloTarvelProbe p;
  EXPECT_EQ(p.GetPluginName(), "QuilloTarvel");
  EXPECT_EQ(p.GetProductName(), "QuilloTarvel");
  EXPECT_EQ(p.GetMfrName(), "Quillo");
  EXPECT_EQ(p.GetPluginVersion(), 0x00010002);
  EXPECT_EQ(p.GetUniqueID(), MakeFourCharCode("diRo"));
  EXPECT_EQ(p.GetMfrID(), MakeFourCharCode("QuLo"));
  EXPECT_TRUE(p.DoesStateChunks());
  EXPECT_TRUE(p.HasUI());
  EXPECT_EQ(p.GetLatency(), 0);
  EXPECT_EQ(p.GetIOConfigs().size(), 2u);
  EXPECT_EQ(p.GetEditorWidth(), 800);
  EXPECT_EQ(p.GetEditorHeight(), 600);
  EXPECT_EQ(p.GetMinWidth(), 266);
  EXPECT_EQ(p.GetMaxWidth(), 2400);
  EXPECT_EQ(p.GetMinHeight(), 200);
  EXPECT_EQ(p.GetMaxHeight(), 1800);
  EXPECT_TRUE(static_cast<bool>(p.EditorInitFunction));
}

TEST(QuilloTarvel, NewInstanceLearnsWithTiltAndVShapeBandsOnly)
{
  QuilloTarvelProbe p;
  EXPECT_TRUE(p.mLearnHarmonics.load());
  EXPECT_TRUE(p.mLearnBalance.load());
  EXPECT_FALSE(p.mLearningDone.load());
  EXPECT_TRUE(p.mReinitPending.load());
  EXPECT_FALSE(p.mUiOpen);
  EXPECT_DOUBLE_EQ(p.mCorrectiveAmount.load(), 1.0); // the sound follows the knob's 100 % from the start
  EXPECT_DOUBLE_EQ(p.mTonalAmount.load(), 1.0);
  EXPECT_EQ(p.mStreamChannels.load(), 2);
  EXPECT_EQ(p.mStreamBlockSize.load(), 512);
  EXPECT_EQ(p.mStreamSampleRate.load(), 44100);
  // Every band from 34 up is enabled and every band below 34 is off. Band 34 is a tilt and band 35
  // a band shelf, both at 0 dB, so a new instance's enabled bands change nothing until Brightness
  // or VShape move.
  for (int i = 0; i < QuilloTarvel::kNumBands; ++i)
    EXPECT_EQ(p.mBands[i]->isEnabled(), i >= 34) << "band " << i;
  EXPECT_EQ(p.mBands[34]->getType(), kTilt);
  EXPECT_DOUBLE_EQ(p.mBands[34]->getGain(), 0.0);
  EXPECT_EQ(p.mBands[35]->getType(), kRbjBandShelf);
  EXPECT_EQ(p.mBands[35]->getFrequency(), 800);
  EXPECT_DOUBLE_EQ(p.mBands[35]->getQ(), 0.5);
  EXPECT_DOUBLE_EQ(p.mBands[35]->getGain(), 0.0);
  // The input history holds twice as many samples as each spectrum has bins: 8192 against 4096.
  EXPECT_EQ(p.mInputHistory.size(), 8192u);
  EXPECT_EQ(p.mInputSpectrum.size(), 4096u);
  EXPECT_EQ(p.mEditorOutputSpectrum.size(), 4096u);
  EXPECT_EQ(p.mHarmonicFinder->getNumHarmonics(), 30);
  EXPECT_DOUBLE_EQ(p.mHarmonicFinder->getWidthDivisor(), 8.0);
}

TEST(QuilloTarvel, EmptyPresetTakenBeforeLearningWasSwitchedOn)
{
  QuilloTarvelProbe p;
  // There is exactly one factory preset. Restoring it must put all six parameters back on their
  // declared defaults.
  ASSERT_EQ(p.NPresets(), 1);
  EXPECT_STREQ(p.GetPresetName(0), "Empty");
  ASSERT_TRUE(p.RestorePreset("Empty"));
  for (int i = 0; i < 6; ++i)
    EXPECT_DOUBLE_EQ(p.GetParam(i)->Value(), p.GetParam(i)->GetDefault()) << i;
}

TEST(QuilloTarvel, ParametersAsDeclared)
{
  struct Row
  {
    const char* name;
    IParam::EParamType type;
    double min, max, def;
    bool stepped;
    const char* label;
  };
  // Rows follow parameter index order. Both switches are bool parameters from 0 to 1, and every
  // parameter, continuous or not, has a step of 1.
  const Row rows[] = {
      {"Corrective EQ", IParam::kTypeDouble, 0, 200, 100, false, "%"},
      {"Tonal Shaping", IParam::kTypeDouble, 0, 200, 100, false, "%"},
      {"Brightness", IParam::kTypeDouble, -100, 100, 0, false, "%"},
      {"VShape", IParam::kTypeDouble, -100, 100, 0, false, "%"},
      {"Constant loudness", IParam::kTypeBool, 0, 1, 0, true, ""},
      {"Bypass", IParam::kTypeBool, 0, 1, 0, true, ""},
  };
  QuilloTarvelProbe p;
  ASSERT_EQ(p.NParams(), 6);
  for (int i = 0; i < 6; ++i)
  {
    const IParam& param = *p.GetParam(i);
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(param.GetName(), rows[i].name);
    EXPECT_EQ(param.Type(), rows[i].type);
    EXPECT_EQ(param.GetMin(), rows[i].min);
    EXPECT_EQ(param.GetMax(), rows[i].max);
    EXPECT_EQ(param.GetDefault(), rows[i].def);
    EXPECT_EQ(param.Value(), rows[i].def);
    EXPECT_EQ(param.GetStep(), 1.0);
    EXPECT_EQ(param.GetStepped(), rows[i].stepped);
    EXPECT_TRUE(param.GetCanAutomate());
    EXPECT_EQ(param.GetLabel(), rows[i].label);
    EXPECT_EQ(param.GetDisplayType(), IParam::kDisplayLinear);
  }
  EXPECT_STREQ(p.GetParam(4)->GetDisplayText(0), "off");
  EXPECT_STREQ(p.GetParam(5)->GetDisplayText(1), "on");
}

TEST(QuilloTarvel, ParameterChangesDriveTheEngine)
{
  HostDriver driver(&QuilloTarvelProbe::Create);
  QuilloTarvelProbe& p = QuilloTarvelProbe::Of(driver);
  struct Case
  {
    int param;
    double plain;
    double expected; // the driven value
  };
  // Each mapping is linear. Brightness scales 100 % to 6 dB on band 34's gain, so 50 gives 3.0 and
  // 33.3 gives 1.998. VShape scales 100 % to 9 dB on band 35. The two amounts divide by 100, so
  // 150 gives 1.5.
  const Case cases[] = {
      {2, 100, 6.0},    {2, 50, 3.0},    {2, 0, 0.0},   {2, -100, -6.0}, {2, 33.3, 33.3 * 6.0 / 100.0},
      {3, 100, 9.0},    {3, -100, -9.0}, {0, 200, 2.0}, {0, 0, 0.0},     {1, 150, 1.5},
      {1, 37.5, 0.375},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "param " << c.param << " = " << c.plain);
    driver.SetParameterPlain(c.param, c.plain);
    // Picks the engine value that the parameter should have moved. Indexes 4 and 5 set flags
    // rather than doubles, so they are checked separately below.
    const double driven = c.param == 2   ? p.mBands[34]->getGain()
                          : c.param == 3 ? p.mBands[35]->getGain()
                          : c.param == 0 ? p.mCorrectiveAmount.load()
                                         : p.mTonalAmount.load();
    EXPECT_DOUBLE_EQ(driven, c.expected);
  }
  driver.SetParameterPlain(4, 1);
  EXPECT_TRUE(p.mConstantLoudness.load());
  driver.SetParameterPlain(4, 0);
  EXPECT_FALSE(p.mConstantLoudness.load());
  driver.SetParameterPlain(5, 1);
  // Parameter 5 drives the driver's own bypass state rather than a member of the instance.
  EXPECT_TRUE(driver.GetBypass());
  driver.SetParameterPlain(5, 0);
  EXPECT_FALSE(driver.GetBypass());
  // An index outside 0 to 5 changes nothing and does not fail.
  p.ApplyParameterChange(6, kParamSourceHost, -1);
  p.ApplyParameterChange(-1, kParamSourceHost, -1);
}

TEST(QuilloTarvel, FactoryMakesCompleteInstances)
{
  // The factory, given a default InstanceInfo, must return a QuilloTarvel that has already
  // declared its six parameters.
  std::unique_ptr<Plugin> a(CreatePluginInstance(InstanceInfo{}));
  ASSERT_NE(dynamic_cast<QuilloTarvel*>(a.get()), nullptr);
  EXPECT_EQ(a->NParams(), 6);
}

TEST(QuilloTarvel, ChangeBetweenBlocksPassesABusyBlockThroughDelayed)
{
  HostDriver driver(&QuilloTarvelProbe::Create);
  driver.SetChannels(2, 2);
  driver.SetupProcessing(48000.0, 64);
  std::vector<double> left(64), right(64), outLeft(64), outRight(64);
  for (int i = 0; i < 64; ++i)
  {
    left[i] = 0.01 * (i + 1);
    right[i] = -0.01 * (i + 1);
  }
  const double* in[2] = {left.data(), right.data()};
  double* out[2] = {outLeft.data(), outRight.data()};
  // After the first 48 kHz block of 64 frames, the driver reports a latency of five samples. The
  // busy block below must be delayed by exactly this amount.
  ASSERT_TRUE(driver.Process(in, out, 64));
  ASSERT_EQ(driver.GetLatency(), 5);

  std::vector<double> busyLeft(64);
  QuilloTarvelProbe::Of(driver).RunBetweenBlocks(
      [&]
      {
        // The block runs on another thread while RunBetweenBlocks holds the instance. It is joined
        // and copied inside the lambda, so the busy output is captured before the instance is
        // released.
        std::thread audio([&] { driver.Process(in, out, 64); });
        audio.join();
        busyLeft = outLeft;
      });
  // The busy block is the input five samples late: the last five of the block before, then this block's start.
  for (int i = 0; i < 5; ++i)
    EXPECT_DOUBLE_EQ(busyLeft[i], left[59 + i]) << i;
  for (int i = 5; i < 64; ++i)
    EXPECT_DOUBLE_EQ(busyLeft[i], left[i - 5]) << i;
  // The right channel carries the same five-sample delay: output 10 is input 5.
  EXPECT_DOUBLE_EQ(outRight[10], right[5]);
}
