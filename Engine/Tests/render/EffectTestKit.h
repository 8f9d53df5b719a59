#pragma once
// Compiled effect data for tests: stand-in shader bytecode, passes with
// register tables, and binaries in their file form.
#include "meta/MetaStream.h"
#include "render/device/Z7EffectBinary.h"
#include "render/device/Z7EffectBinaryData.h"
#include "resource/io/FileInterface.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace effecttest {

constexpr uint32_t kVS11 = 0xFFFE0101, kVS20 = 0xFFFE0200, kVS30 = 0xFFFE0300;
constexpr uint32_t kPS11 = 0xFFFF0101, kPS20 = 0xFFFF0200, kPS30 = 0xFFFF0300;

// A version token, a few instruction-like tokens, the end token.
inline void SetShader(BinaryBuffer& buffer, uint32_t version) {
  const uint32_t tokens[] = {version, 0x02000001, 0x800F0000, 0x0000FFFF};
  buffer.SetData(int32_t(sizeof(tokens)), tokens);
}

using Locations = std::initializer_list<std::pair<int32_t, int32_t>>;

inline void SetLocations(DCArray<Z7EffectBinaryDataCg::ParameterLocation>& table, Locations rows) {
  for (auto [parameter, location] : rows) {
    Z7EffectBinaryDataCg::ParameterLocation l;
    l.mParameter = parameter;
    l.mLocation = location;
    table.Append(l);
  }
}

// One pass; a version of 0 leaves that shader out.
inline Z7EffectBinaryDataCg::Pass MakePass(uint32_t vs, uint32_t ps, Locations vertex = {}, Locations pixel = {}) {
  Z7EffectBinaryDataCg::Pass pass;
  if (vs) SetShader(pass.mVertexProgram, vs);
  if (ps) SetShader(pass.mFragmentProgram, ps);
  SetLocations(pass.mVertexParameters, vertex);
  SetLocations(pass.mFragmentParameters, pixel);
  return pass;
}

inline Z7EffectBinaryDataHlsl_D3D* MakeVariant(uint32_t variance, std::vector<Z7EffectBinaryDataCg::Pass> passes) {
  auto* v = new Z7EffectBinaryDataHlsl_D3D;
  v->mVariance = variance;
  for (auto& p : passes) v->mPasses.Append(p);
  return v;
}

// The binary as a plain z7fxb file.
inline std::string WriteBytes(Z7EffectBinary& binary) {
  FileMemory file;
  MetaStream stream;
  stream.ReadHeader(&file, eMetaStreamMode_Write);
  stream.SetWritePlain();
  PerformMetaOperation(&binary, GetMetaClassDescription<Z7EffectBinary>(), nullptr, eMetaOperation_Serialize, &stream);
  stream.Close();
  std::string out(size_t(file.GetSize()), '\0');
  file.CopyToBuffer(out.data());
  return out;
}

// Reads file bytes into the binary; false when the header is refused.
inline bool ReadBytes(const std::string& bytes, Z7EffectBinary& binary) {
  FileMemory file;
  file.Write(bytes.data(), int32_t(bytes.size()));
  file.Seek(0, 0);
  MetaStream stream;
  if (!stream.ReadHeader(&file, eMetaStreamMode_Read)) return false;
  return PerformMetaOperation(&binary, GetMetaClassDescription<Z7EffectBinary>(), nullptr, eMetaOperation_Serialize,
                              &stream) != eMetaOpFailed;
}

} // namespace effecttest
