/*
 * Builds the reflection descriptions of the state types. Each one lists a single data member. The
 * two state blocks also get a function table whose New and Construct start each instance as a copy
 * of the type's Default block rather than as zero. Both Default blocks are function-local statics
 * that begin zero and are returned by non-const reference, so they can be filled in place.
 */
#include "render/device/RenderStateTypes.h"

#include "core/NeverDestroyed.h"
#include "meta/Containers.h"
#include "meta/MetaBuilder.h"

namespace {

// New and Construct of the state blocks copy the device's defaults.
template <class Block>
struct DefaultBlockFunctions {
  // The Default copy is taken at call time, so a block made before the default is filled comes out
  // zero.
  static void* New() {
    return MetaNewOrNull<Block>([] { return new Block(Block::Default()); });
  }
  static void Construct(void* memory) {
    // A null memory pointer is skipped, not constructed into.
    if (memory) ::new (memory) Block(Block::Default());
  }
  static constexpr MetaClassFunctionTable Table() {
    // Starts from the type's plain function table and overrides only New and Construct; every
    // other entry keeps its plain behaviour.
    MetaClassFunctionTable t = MetaPlainFunctions<Block>::Table();
    t.New = New;
    t.Construct = Construct;
    return t;
  }
};

template <class Block>
constexpr MetaClassFunctionTable kDefaultBlockFunctions = DefaultBlockFunctions<Block>::Table();

} // namespace

Z7SamplerStateBlock& Z7SamplerStateBlock::Default() {
  // constinit zero-initialises the block at compile time, so it exists before any dynamic
  // initialiser runs.
  static constinit Z7SamplerStateBlock sDefault{};
  return sDefault;
}

Z7RenderStateBlock& Z7RenderStateBlock::Default() {
  static constinit Z7RenderStateBlock sDefault{};
  return sDefault;
}

void Z7SamplerStateBlock::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[1]{};
  d.mpFunctions = &kDefaultBlockFunctions<Z7SamplerStateBlock>;
  SetMetaMembers(d, sMembers, {META_MEMBER(Z7SamplerStateBlock, mData)});
}

void Z7RenderStateBlock::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[1]{};
  d.mpFunctions = &kDefaultBlockFunctions<Z7RenderStateBlock>;
  SetMetaMembers(d, sMembers, {META_MEMBER(Z7RenderStateBlock, mData)});
}

// No function table is set here, so these descriptions take no Default copy.
void Z7EffectParameters::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[1]{};
  SetMetaMembers(d, sMembers, {META_MEMBER(Z7EffectParameters, mParameters)});
}

void Z7VertexDeclaration::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[1]{};
  SetMetaMembers(d, sMembers, {META_MEMBER(Z7VertexDeclaration, mStreamFlags)});
}
