#include "plugin/IPlugAAX_Describe.h"

#include "platform/aax/RecordingAAX.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Taking a reference to a five-character array means only literals of exactly four characters plus
// the terminator compile.
AAX_CTypeID code(const char (&text)[5]) { return static_cast<AAX_CTypeID>(MakeFourCharCode(text)); }

// The expected call order on the descriptor: one AddAlgorithm per configuration, then the two proc
// pointers. The failing-steps test reuses this list because the same calls must happen whatever
// fails.
const std::vector<std::string> kDescriptorCalls = {"AddName QuilloTarvel", "AddCategory 0", "AddAlgorithm",
                                                   "AddAlgorithm",         "AddProcPtr 0",  "AddProcPtr 1"};
} // namespace

TEST(IPlugAAX_Describe, DescribesTheEffectAndItsTwoConfigurations)
{
  // The host is declared before the call so that any report raised during it lands in
  // host.reports, which is checked to be empty at the end.
  RecordingHostServices host;
  RecordingCollection collection;
  ASSERT_EQ(DescribeAaxEffect(&collection), AAX_SUCCESS);

  // The maker name and the package version come last, after the effect has been added.
  EXPECT_EQ(collection.calls, (std::vector<std::string>{"NewDescriptor", "AddPackageName QuilloTarvel",
                                                        "AddEffect com.Quillo.aax.QuilloTarvel",
                                                        "SetManufacturerName Quillo", "SetPackageVersion 65538"}));
  ASSERT_EQ(collection.descriptors.size(), 1u);
  const RecordingEffectDescriptor& descriptor = *collection.descriptors[0];
  EXPECT_EQ(descriptor.calls, kDescriptorCalls);
  ASSERT_EQ(collection.effects.size(), 1u);
  // The effect must be registered with the very descriptor that was filled, compared by address.
  EXPECT_EQ(collection.effects[0].second, &descriptor);
  EXPECT_TRUE(host.reports.empty());

  struct Expected
  {
    uint32_t stem;
    AAX_CTypeID native, offline;
  };
  // One entry per configuration, in the order they are described; each configuration uses the same
  // stem for its input and its output.
  const Expected expected[] = {{0x00000001u, code("IEF1"), code("IEA1")}, {0x00010002u, code("IEF2"), code("IEA2")}};
  ASSERT_EQ(descriptor.algorithms.size(), 2u);
  // A default-constructed record supplies the framework's defaults, to compare against the fields
  // the description leaves alone.
  const AAX_SIPlugSetupInfo defaults;
  for (std::size_t i = 0; i < 2; ++i)
  {
    const AAX_SIPlugSetupInfo& record = descriptor.algorithms[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(record.mInputStemFormat, expected[i].stem);
    EXPECT_EQ(record.mOutputStemFormat, expected[i].stem);
    EXPECT_EQ(record.mNumAuxOutputStems, 0);
    EXPECT_EQ(record.mManufacturerID, 0x51754C6Fu); // QuLo
    EXPECT_EQ(record.mProductID, 0x6469526Fu);      // diRo
    EXPECT_EQ(record.mPluginID, expected[i].native);
    EXPECT_EQ(record.mAudiosuiteID, expected[i].offline);
    EXPECT_FALSE(record.mNeedsGlobalMIDI);
    EXPECT_FALSE(record.mNeedsInputMIDI);
    EXPECT_FALSE(record.mNeedsOutputMIDI);
    EXPECT_STREQ(record.mInputMIDINodeName, "QuilloTarvel Midi");
    EXPECT_STREQ(record.mOutputMIDINodeName, "QuilloTarvel Midi");
    EXPECT_EQ(record.mInputMIDIChannelMask, 1u);
    EXPECT_EQ(record.mOutputMIDIChannelMask, 0xFFFFu);
    EXPECT_TRUE(record.mNeedsTransport);
    // Fields the description does not set keep the framework's defaults.
    EXPECT_EQ(record.mSideChainStemFormat, defaults.mSideChainStemFormat);
    EXPECT_EQ(record.mCanBypass, defaults.mCanBypass);
    EXPECT_EQ(record.mLatency, defaults.mLatency);
  }

  ASSERT_EQ(descriptor.procPtrs.size(), 2u);
  EXPECT_EQ(descriptor.procPtrs[0].first, kAAX_ProcPtrID_Create_EffectParameters);
  EXPECT_EQ(descriptor.procPtrs[0].second, reinterpret_cast<void*>(&CreateEffectParametersCallback));
  EXPECT_EQ(descriptor.procPtrs[1].first, kAAX_ProcPtrID_Create_EffectGUI);
  EXPECT_EQ(descriptor.procPtrs[1].second, reinterpret_cast<void*>(&IPlugAAXView::Create));
}

TEST(IPlugAAX_Describe, NoDescriptorRegistersNothing)
{
  RecordingHostServices host;
  RecordingCollection collection;
  collection.giveDescriptors = false;
  // With no descriptor given, only NewDescriptor is recorded and nothing further is attempted. A
  // null collection returns AAX_ERROR_NULL_OBJECT, and neither case raises a report.
  EXPECT_EQ(DescribeAaxEffect(&collection), -20004);
  EXPECT_EQ(collection.calls, std::vector<std::string>{"NewDescriptor"});
  EXPECT_EQ(DescribeAaxEffect(nullptr), AAX_ERROR_NULL_OBJECT);
  EXPECT_TRUE(host.reports.empty());
}

TEST(IPlugAAX_Describe, FailingStepsAreOredReportedAndKeepTheEffectOut)
{
  struct Case
  {
    const char* what;
    void (*fail)(RecordingEffectDescriptor&);
    AAX_Result addEffectResult;
    AAX_Result result;
    std::vector<int32_t> reportLines;
  };
  // Each case sets a hook that makes descriptor steps fail before the description runs, gives the
  // result AddEffect returns, and lists the expected combined result and the report lines in
  // order.
  const Case cases[] = {
      {"first configuration",
       [](RecordingEffectDescriptor& d) {
         d.algorithmResults = {-20001, AAX_SUCCESS};
       },
       AAX_SUCCESS,
       -20001,
       {237, 237, 252}},
      {"second configuration",
       [](RecordingEffectDescriptor& d) {
         d.algorithmResults = {AAX_SUCCESS, -20009};
       },
       AAX_SUCCESS,
       -20009,
       {237, 252}},
      {"name and category",
       [](RecordingEffectDescriptor& d)
       {
         d.nameResult = -20001;
         d.categoryResult = -20009;
       },
       AAX_SUCCESS,
       -20001 | -20009,
       {237, 237, 252}},
      {"editor callback", [](RecordingEffectDescriptor& d) { d.guiProcResult = -20004; }, AAX_SUCCESS, -20004, {252}},
      {"adding the effect", [](RecordingEffectDescriptor&) {}, -20004, -20004, {252}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    RecordingHostServices host;
    RecordingCollection collection;
    collection.prepareDescriptor = c.fail;
    collection.addEffectResult = c.addEffectResult;
    EXPECT_EQ(DescribeAaxEffect(&collection), c.result);
    // Both configurations are described whatever fails, and the maker and version are still set.
    EXPECT_EQ(collection.descriptors[0]->calls, kDescriptorCalls);
    EXPECT_EQ(collection.calls.back(), "SetPackageVersion 65538");
    EXPECT_EQ(collection.calls[collection.calls.size() - 2], "SetManufacturerName Quillo");
    // A failed descriptor step keeps AddEffect from being called at all. In the last case
    // AddEffect is still called and recorded, even though it returns an error.
    EXPECT_EQ(collection.effects.size(), c.addEffectResult == AAX_SUCCESS ? 0u : 1u);
    std::vector<int32_t> lines;
    // Every report carries the same file, condition text and flag, so only their lines differ
    // between cases.
    for (const auto& report : host.reports)
    {
      EXPECT_EQ(report.file, "IPlugAAX_Describe");
      EXPECT_EQ(report.note, "err == AAX_SUCCESS");
      EXPECT_EQ(report.flags, 1);
      lines.push_back(report.line);
    }
    EXPECT_EQ(lines, c.reportLines);
  }
}

TEST(IPlugAAX_Describe, SetupInfoTakesTheStemFormatsFromTheFirstBuses)
{
  AAX_SIPlugSetupInfo record;
  // For "1-2.2", the stems come from the first input bus and the first output bus; the second
  // output bus counts as one aux output stem.
  FillAaxSetupInfo(ParseChannelIOStr("1-2.2")[0], 1, 2, record);
  EXPECT_EQ(record.mInputStemFormat, 0x00000001u);
  EXPECT_EQ(record.mOutputStemFormat, 0x00010002u);
  EXPECT_EQ(record.mNumAuxOutputStems, 1);
  // For twelve inputs and no outputs, both stems receive the same value.
  FillAaxSetupInfo(ParseChannelIOStr("12-0")[0], 1, 2, record);
  EXPECT_EQ(record.mInputStemFormat, 0xFF9C0000u);
  EXPECT_EQ(record.mOutputStemFormat, 0xFF9C0000u);
}

TEST(IPlugAAX_Describe, CreationCallbackMakesAnIndependentInstance)
{
  // Each call returns a new instance, and unique_ptr deletes it at the end of the test.
  std::unique_ptr<AAX_CIPlugParameters> first(CreateEffectParametersCallback());
  std::unique_ptr<AAX_CIPlugParameters> second(CreateEffectParametersCallback());
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  HostDriver& driver = static_cast<IPlugAAX&>(*first).GetDriver();
  EXPECT_EQ(driver.GetPlugin().GetPluginName(), "QuilloTarvel");
  EXPECT_EQ(driver.NParams(), 6);
  // The two instances must not share a plug-in object.
  EXPECT_NE(&driver.GetPlugin(), &static_cast<IPlugAAX&>(*second).GetDriver().GetPlugin());
}
