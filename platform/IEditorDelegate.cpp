/*
 * Builds each outgoing page call with PageCall, trims it to mMaxScriptLength in evaluateLimited,
 * and hands it to EvaluateScript. The base EditorResize only records the size.
 */
#include "platform/IEditorDelegate.h"

#include "platform/IParam.h"

#include <utility>

void IEditorDelegate::evaluateLimited(std::string script)
{
  PageCall::LimitScriptLength(script, mMaxScriptLength);
  EvaluateScript(script);
}

void IEditorDelegate::SendParamValueToPage(int paramIdx, double value, bool normalized)
{
  const IParam* param = GetParam(paramIdx);
  if (param == nullptr)
    return;
  // A plain value goes through the parameter's own Constrain and shape, so the page always
  // receives a 0..1 value.
  evaluateLimited(PageCall::SPVFD(paramIdx, normalized ? value : param->ToNormalized(value)));
}

void IEditorDelegate::SendTaggedMessageToPage(int msgTag, int dataSize, const void* data)
{
  // A null pointer or a size of zero or less sends an empty payload, and the data is never read.
  const auto size = data != nullptr && dataSize > 0 ? static_cast<std::size_t>(dataSize) : 0u;
  evaluateLimited(PageCall::SAMFD(msgTag, data, size));
}

void IEditorDelegate::SendControlValueToPage(int ctrlTag, double value)
{
  evaluateLimited(PageCall::SCVFD(ctrlTag, value));
}

void IEditorDelegate::SendControlMessageToPage(int ctrlTag, int msgTag, int dataSize, const void* data)
{
  const auto size = data != nullptr && dataSize > 0 ? static_cast<std::size_t>(dataSize) : 0u;
  evaluateLimited(PageCall::SCMFD(ctrlTag, msgTag, data, size));
}

bool IEditorDelegate::EditorResize(int width, int height, bool /*platformResize*/)
{
  SetEditorSize(width, height);
  // This base never asks a host to resize. IPlugAPIBase overrides it to do so.
  return false;
}
