#include "platform/aax/IPlugAAX.h"

#include "platform/aax/RecordingAAX.h"
#include "tests/platform/TestPlugin.h"

#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

TEST(IPlugAAX, StemFormatsFollowTheChannelCount)
{
  struct Case
  {
    int channels;
    uint32_t format;
  };
  // Counts with a named layout map to it; 0, 11 and -1 all give the same value used when no layout
  // fits.
  const Case cases[] = {{1, 0x00000001u},
                        {2, 0x00010002u},
                        {3, AAX_eStemFormat_LCR},
                        {6, AAX_eStemFormat_5_1},
                        {10, AAX_eStemFormat_7_1_2},
                        {0, 0xFF9C0000u},
                        {11, 0xFF9C0000u},
                        {-1, 0xFF9C0000u}};
  for (const Case& c : cases)
    EXPECT_EQ(static_cast<uint32_t>(AAX_StemFormatForChannelCount(c.channels)), c.format) << c.channels;
}

TEST(IPlugAAX, SetupRecordStartsFromTheFrameworkDefaults)
{
  const AAX_SIPlugSetupInfo info;
  EXPECT_EQ(info.mManufacturerID, static_cast<AAX_CTypeID>(MakeFourCharCode("none")));
  EXPECT_FALSE(info.mNeedsGlobalMIDI);
  EXPECT_FALSE(info.mNeedsInputMIDI);
  EXPECT_FALSE(info.mNeedsOutputMIDI);
  EXPECT_FALSE(info.mNeedsTransport);
  EXPECT_EQ(info.mNumAuxOutputStems, 0);
}

TEST(IPlugAAX, StaticDescribeHandsTheRecordToTheDescriptor)
{
  AAX_SIPlugSetupInfo info;
  info.mPluginID = static_cast<AAX_CTypeID>(MakeFourCharCode("IEF2"));
  // A null descriptor is refused without describing anything.
  EXPECT_EQ(AAX_CIPlugParameters::StaticDescribe(nullptr, info), AAX_ERROR_NULL_OBJECT);

  RecordingEffectDescriptor descriptor;
  // The recording descriptor answers each algorithm with the next queued result, so the two calls
  // return these two codes in order, and each call adds one algorithm record.
  descriptor.algorithmResults = {AAX_SUCCESS, AAX_ERROR_INVALID_PARAMETER_ID};
  EXPECT_EQ(AAX_CIPlugParameters::StaticDescribe(&descriptor, info), AAX_SUCCESS);
  EXPECT_EQ(AAX_CIPlugParameters::StaticDescribe(&descriptor, info), AAX_ERROR_INVALID_PARAMETER_ID);
  ASSERT_EQ(descriptor.algorithms.size(), 2u);
  EXPECT_EQ(descriptor.algorithms[0].mPluginID, info.mPluginID);
}

TEST(IPlugAAX, CreateWrapsTheFactorysInstanceOrGivesNull)
{
  std::unique_ptr<AAX_CIPlugParameters> parameters(IPlugAAX::Create(&TestPlugin::Create));
  ASSERT_NE(parameters, nullptr);
  auto& aax = static_cast<IPlugAAX&>(*parameters);
  EXPECT_EQ(aax.GetDriver().NParams(), 6);
  EXPECT_EQ(aax.GetDriver().GetParam(5)->GetName(), "Bypass");

  // A factory that returns null and an empty factory both give null instead of a wrapper; an
  // exception thrown in the factory passes through to the caller.
  EXPECT_EQ(IPlugAAX::Create([](const InstanceInfo&) -> Plugin* { return nullptr; }), nullptr);
  EXPECT_EQ(IPlugAAX::Create(HostDriver::Factory{}), nullptr);
  EXPECT_THROW(IPlugAAX::Create([](const InstanceInfo&) -> Plugin* { throw std::runtime_error("no"); }),
               std::runtime_error);

  // The view is created without a plug-in instance.
  std::unique_ptr<AAX_IEffectGUI> gui(IPlugAAXView::Create());
  EXPECT_NE(gui, nullptr);
}

TEST(IPlugAAX, AssertionReportsReachTheInstalledService)
{
  // With no host service installed, the report goes nowhere and the call still returns success.
  EXPECT_EQ(AAX_CHostServices::HandleAssertFailure("unit", 1, "x"), AAX_SUCCESS); // none installed
  {
    // While this object exists, reports reach it with file, line, note and flags intact.
    RecordingHostServices host;
    AAX_CHostServices::HandleAssertFailure("unit", 12, "a == b");
    ASSERT_EQ(host.reports.size(), 1u);
    EXPECT_EQ(host.reports[0].file, "unit");
    EXPECT_EQ(host.reports[0].line, 12);
    EXPECT_EQ(host.reports[0].note, "a == b");
    EXPECT_EQ(host.reports[0].flags, 1);
  }
  // Once the recording service is gone, no host service is left in place.
  EXPECT_EQ(AAX_CHostServices::Get(), nullptr);
}
