// The texture and mesh binding areas through a real script state, on
// textures and meshes held by the resource cache: photo answers, mip-map and
// filtering switches, mask pixels and collisions, vertex counts, blend
// modes and diffuse textures.
#include "EngineScriptTestKit.h"
#include "app/engine/MeshTextureScriptFunctions.h"
#include "render/device/RenderStateTypes.h"
#include "render/device/Z7Texture.h"
#include "render/device/Z7VertexBuffer.h"
#include "render/mesh/D3DMesh.h"
#include "resource/HandleObjectInfo.h"

namespace {

using namespace apptest;

// Fixture that registers the texture and mesh binding groups with the script manager, and places
// objects in the resource cache under names that the script calls look up.
class MeshTextureFunctions : public EngineScriptTest {
protected:
  // The Register*ScriptFunctions calls fill the two binding groups, so they must run before
  // RegisterFunctionList hands each group's first entry to the script manager.
  void SetUp() override {
    EngineScriptTest::SetUp();
    Z7SamplerStateBlock::InitLayout();
    RegisterTextureScriptFunctions();
    RegisterMeshScriptFunctions();
    ScriptManager::RegisterFunctionList(GetScriptFunctionGroup(ScriptBindingArea::eTexture).mpFirst);
    ScriptManager::RegisterFunctionList(GetScriptFunctionGroup(ScriptBindingArea::eMesh).mpFirst);
  }
  // Adds the object to the cache with its meta class description. It is flagged as loaded and not
  // purgeable, so name lookups find it ready and the cache keeps it for the whole test. It returns
  // the same pointer so callers can keep setting fields.
  template <class T>
  T* Cached(const char* name, T* object) {
    HandleObjectInfo* info = mCache.AddCachedObject(name, object, GetMetaClassDescription<T>());
    info->mFlags |= HandleObjectInfo::kLoaded;
    info->SetPurgeable(false);
    return object;
  }
  // A texture of size × size whose mask is size × size of one colour.
  Z7Texture* Mask(const char* name, uint32_t size, uint32_t color) {
    auto* t = Cached(name, new Z7Texture);
    t->mWidth = t->mHeight = size;
    t->mMaskWidth = t->mMaskHeight = size;
    // The product is taken in size_t so that a large size cannot overflow 32-bit arithmetic before
    // the fill.
    t->mPixelMask.assign(size_t(size) * size, color);
    return t;
  }
  // Wraps TextureGetPixel in a function that returns the colour's four channels as separate
  // results, so Results prints them as one comparable string.
  std::string Pixel(const std::string& arguments) {
    return Results("(function() local c = TextureGetPixel(" + arguments + ") return c.r, c.g, c.b, c.a end)()");
  }
};

TEST_F(MeshTextureFunctions, PhotosAndTextureSwitches) {
  // The photo queries answer false even with extra arguments.
  for (const char* call : {"Photo_IsSlotUsed(1)", "Photo_IsPhotoReady()", "Photo_IsPhotoReady(1, 'x')"})
    EXPECT_EQ(Results(call), "false") << call;
  for (const char* call : {"Photo_CapturePhoto(1)", "Photo_SavePhotos()", "Photo_LoadPhotos('a', 2)"})
    EXPECT_EQ(Results(call), "") << call;
  EXPECT_EQ(Results("Photo_GetPhotoTexture(0)"), "nil");

  // 0x80402010 holds the bytes 0x10, 0x20, 0x40 and 0x80 from low to high. Read as bytes 2, 1, 0
  // and 3, that gives red 64, green 32, blue 16 and alpha 128.
  Z7Texture* t = Mask("mask.d3dtx", 2, 0x80402010u);
  EXPECT_EQ(Results("TextureGetMipMapping('mask.d3dtx')"), "true");
  // A nil flag turns mip-mapping off. The 0 passed below turns it on, because only nil and false
  // are false in Lua.
  EXPECT_EQ(Results("TextureSetMipMapping('mask.d3dtx', nil)"), "");
  EXPECT_FALSE(t->mbIsMipMapped);
  EXPECT_EQ(Results("TextureGetMipMapping('mask')"), "false"); // the extension is added
  EXPECT_EQ(Results("TextureSetMipMapping('mask.d3dtx', 0)"), "");
  EXPECT_TRUE(t->mbIsMipMapped);
  EXPECT_EQ(Results("TextureGetMipMapping('absent.d3dtx')"), "nil");
  EXPECT_EQ(Results("TextureSetFiltering('mask.d3dtx', false)"), "");
  // The filter switch is read back as one field of the texture's packed sampler data.
  EXPECT_EQ(Z7SamplerStateBlock::GetField(t->mSamplerState.mData, Z7SamplerStateBlock::kFilterOn), 0u);
  EXPECT_EQ(Results("TextureSetFiltering('mask.d3dtx', true)"), "");
  EXPECT_EQ(Z7SamplerStateBlock::GetField(t->mSamplerState.mData, Z7SamplerStateBlock::kFilterOn), 1u);
  EXPECT_EQ(Results("TextureSetFiltering('absent.d3dtx', true)"), "");

  // Bytes 2, 1, 0, 3 are red, green, blue and alpha.
  EXPECT_EQ(Pixel("'mask.d3dtx', 0.5, 0.5"), Results("64 / 255, 32 / 255, 16 / 255, 128 / 255"));
  // A coordinate of 1, or a NaN, yields all-zero channels. An unknown texture yields opaque black,
  // with alpha 1.
  EXPECT_EQ(Pixel("'mask.d3dtx', 1, 1"), "n:0 n:0 n:0 n:0");
  EXPECT_EQ(Pixel("'mask.d3dtx', 0/0, 0.5"), "n:0 n:0 n:0 n:0");
  EXPECT_EQ(Pixel("'absent.d3dtx', 0.5, 0.5"), "n:0 n:0 n:0 n:1");
}

TEST_F(MeshTextureFunctions, MaskCollisions) {
  Mask("a.d3dtx", 8, 0xFF000000u);
  Mask("b.d3dtx", 8, 0xFF000000u);
  Mask("clear.d3dtx", 8, 0x00FFFFFFu);
  // Two fully opaque 8 × 8 masks at the same spot overlap on 64 texels. Shifting one by (4, 6)
  // leaves 4 × 2 = 8.
  EXPECT_EQ(Results("TextureTestCollision2('a.d3dtx', 'b.d3dtx', {x=0, y=0}, 1)"), "n:64");
  EXPECT_EQ(Results("TextureTestCollision2('a.d3dtx', 'b.d3dtx', {x=4, y=6}, 1)"), "n:8");
  // The clear mask's top byte is 0, so none of its texels count.
  EXPECT_EQ(Results("TextureTestCollision2('a.d3dtx', 'clear.d3dtx', {x=0, y=0}, 1)"), "n:0");
  // A NaN scale yields zero collisions instead of a walk.
  EXPECT_EQ(Results("TextureTestCollision2('a.d3dtx', 'b.d3dtx', {x=0, y=0}, 0/0)"), "n:0");
  EXPECT_EQ(Results("TextureTestCollision2('a.d3dtx', 'absent.d3dtx', {x=0, y=0}, 1)"), "n:0");
  // The overlap walks B's texture size and bounds it by A's texture size,
  // not by the masks.
  Mask("small.d3dtx", 8, 0xFF000000u)->mWidth = 4;
  // With small's texture width set to 4, the overlap is 4 × 8 = 32 texels in either order,
  // although its mask stays 8 wide.
  EXPECT_EQ(Results("TextureTestCollision2('a.d3dtx', 'small.d3dtx', {x=0, y=0}, 1)"), "n:32");
  EXPECT_EQ(Results("TextureTestCollision2('small.d3dtx', 'b.d3dtx', {x=0, y=0}, 1)"), "n:32");
  // Rectangles sharing only an edge walk an empty overlap.
  EXPECT_EQ(Results("TextureTestCollision('a.d3dtx', {x=0, y=0}, {x=8, y=8}, 'b.d3dtx', {x=8, y=0}, {x=8, y=8})"),
            "n:0");
  // Equal densities: a's quarter-texel steps, 32 × 32 samples of the whole
  // square; half of it across.
  EXPECT_EQ(Results("TextureTestCollision('a.d3dtx', {x=0, y=0}, {x=8, y=8}, 'b.d3dtx', {x=0, y=0}, {x=8, y=8})"),
            "n:1024");
  // Shifting b by 4 of 8 units leaves half of the 1024 samples, which is 512.
  EXPECT_EQ(Results("TextureTestCollision('a.d3dtx', {x=0, y=0}, {x=8, y=8}, 'b.d3dtx', {x=4, y=0}, {x=8, y=8})"),
            "n:512");
  // No size, no density: nothing instead of a division by zero.
  EXPECT_EQ(Results("TextureTestCollision('a.d3dtx', {x=0, y=0}, {x=0, y=8}, 'b.d3dtx', {x=0, y=0}, {x=8, y=8})"),
            "n:0");
  // A NaN corner yields zero collisions.
  EXPECT_EQ(Results("TextureTestCollision('a.d3dtx', {x=0/0, y=0}, {x=8, y=8}, 'b.d3dtx', {x=0, y=0}, {x=8, y=8})"),
            "n:0");
  EXPECT_EQ(Results("TextureTestCollision('a.d3dtx', {x=0, y=0}, {x=8, y=8}, 'clear.d3dtx', {x=0, y=0}, {x=8, y=8})"),
            "n:0");
}

TEST_F(MeshTextureFunctions, MeshQueriesAndSetters) {
  // The vertex count comes from the combined buffer (24), not from the position buffer (30).
  auto* box = Cached("box.d3dmesh", new D3DMesh);
  box->mpCombinedBuffer0 = new Z7VertexBuffer();
  box->mpCombinedBuffer0->mNumVerts = 24;
  box->mpPositionBuffer = new Z7VertexBuffer();
  box->mpPositionBuffer->mNumVerts = 30;
  box->mTriangleSets.Resize(2);
  box->mTriangleSets[0].mAlphaMode = 5;
  box->mTriangleSets[1].mAlphaMode = 7;
  auto* bare = Cached("bare.d3dmesh", new D3DMesh);
  Mask("wood.d3dtx", 1, 0);
  box->mTriangleSets[1].mhDiffuseMap.SetObjectByName("keep.d3dtx", GetMetaClassDescription<Z7Texture>());

  EXPECT_EQ(Results("MeshGetVertCount('box.d3dmesh')"), "n:24");
  EXPECT_EQ(Results("MeshGetVertCount('bare.d3dmesh')"), "n:0");
  EXPECT_EQ(Results("MeshGetVertCount('absent.d3dmesh')"), "n:0");
  // An index of 1.9 is truncated to set 1, whose mode is 7. Indexes 2 and -1 fall outside the two
  // sets and answer nil.
  EXPECT_EQ(Results("MeshGetAlphaMode('box.d3dmesh', 1.9)"), "n:7");
  EXPECT_EQ(Results("MeshGetAlphaMode('box.d3dmesh', 2)"), "nil");
  EXPECT_EQ(Results("MeshGetAlphaMode('box.d3dmesh', -1)"), "nil");
  EXPECT_EQ(Results("MeshGetAlphaMode('bare.d3dmesh', 0)"), "nil");
  // One mode is written into every triangle set.
  EXPECT_EQ(Results("MeshSetAlphaMode('box.d3dmesh', 4)"), "");
  EXPECT_EQ(Results("MeshGetAlphaMode('box.d3dmesh', 0), MeshGetAlphaMode('box.d3dmesh', 1)"), "n:4 n:4");
  // Set 0 is put back to 9 before each call, so the 0 read afterwards comes from that call. A call
  // with the mode missing, or with an extra argument, still writes 0.
  for (const char* call : {"MeshSetAlphaMode('box.d3dmesh')", "MeshSetAlphaMode('box.d3dmesh', 4, 5)"}) {
    box->mTriangleSets[0].mAlphaMode = 9;
    EXPECT_EQ(Results(call), "") << call;
    EXPECT_EQ(box->mTriangleSets[0].mAlphaMode, 0) << call;
  }

  // An unknown texture changes nothing; a known one reaches every set.
  EXPECT_EQ(Results("MeshGetDiffuseTexture('box.d3dmesh')"), "nil");
  // An unknown texture leaves both handles as they were: set 0 stays empty and set 1 keeps its
  // name.
  EXPECT_EQ(Results("MeshSetDiffuseTexture('box.d3dmesh', 'absent.d3dtx')"), "");
  EXPECT_TRUE(box->mTriangleSets[0].mhDiffuseMap.IsEmpty());
  EXPECT_EQ(box->mTriangleSets[1].mhDiffuseMap.GetObjectName(), "keep.d3dtx");
  EXPECT_EQ(Results("MeshSetDiffuseTexture('box.d3dmesh', 'wood.d3dtx')"), "");
  for (int i = 0; i < 2; ++i) EXPECT_EQ(box->mTriangleSets[i].mhDiffuseMap.GetObjectName(), "wood.d3dtx");
  // For a known diffuse texture, the getter answers a table.
  EXPECT_EQ(Results("type(MeshGetDiffuseTexture('box.d3dmesh'))"), "s:table");
  // The handle object it answers is a texture argument too.
  EXPECT_EQ(Results("MeshSetDiffuseTexture('box.d3dmesh', MeshGetDiffuseTexture('box.d3dmesh'))"), "");
  EXPECT_EQ(box->mTriangleSets[0].mhDiffuseMap.GetObjectName(), "wood.d3dtx");
  EXPECT_EQ(Results("MeshGetDiffuseTexture('bare.d3dmesh')"), "nil");
  EXPECT_EQ(Results("MeshGetDiffuseTexture('absent.d3dmesh')"), "nil");
  // A triangle set with no diffuse map still answers nil.
  bare->mTriangleSets.Resize(1);
  EXPECT_EQ(Results("MeshGetDiffuseTexture('bare.d3dmesh')"), "nil");
}

} // namespace
