#pragma once
// Light groups: the scene's named records that lights join and lit
// materials bind to. A group lists its lights in join order and the
// light-group instances bound to it; a change of any member light marks
// every bound instance dirty, and the instance's owner re-runs light
// selection for it on its next submission. Main thread only.
#include "core/Color.h"
#include "core/Geometry.h"
#include "core/LinkedList.h"
#include "core/List.h"
#include "core/Pool.h"
#include "core/Set.h"
#include "core/Symbol.h"
#include "core/Vector.h"
#include "core/WeakPtr.h"
#include "render/device/ShaderParams.h"

#include <cstdint>
#include <vector>

class Camera;
class LightInstance;
class LightGroup;
class RenderObjectInterface;
struct LightGroupRenderView;

// One ranked light of a selection.
struct LightRank {
  LightInstance* mpLight = nullptr;
  float mWeight = 0.0f;
  bool mbKeyLight = false;
};

// What a lit material reads of its group: the four ranked point lights
// with their fades, further lights, directional lights and the nearest
// local ambient light, filled by light selection.
class LightGroupInstance : public ShaderParams, public ListNode<LightGroupInstance, 0> {
public:
  static constexpr char kMetaTypeName[] = "class LightGroupInstance";
  static void InitMetaClassDescription(MetaClassDescription& d);

  struct LightSlot {
    LightInstance* mpLight = nullptr;
    float mFade = 0.0f;
  };

  LightGroupInstance();
  // A copy takes every value but starts unbound with empty results: it
  // must not share the list links of its source.
  LightGroupInstance(const LightGroupInstance& other);
  LightGroupInstance& operator=(const LightGroupInstance& other);
  ~LightGroupInstance() override;

  Vector3 GetBoundingSphereCenter() const override { return mBoundingSphere.mCenter; }
  float GetBoundingSphereRadius() const override { return mBoundingSphere.mRadius; }
  const Symbol* GetLightingGroup() const override { return &mGroupName; }

  // Leaves the current group, then joins group's instance list at its end
  // (null leaves the instance unbound).
  void SetGroup(LightGroup* group);
  // Leaves the bound group and empties the result; nothing when unbound.
  void Detach();
  // Drops the group without unlinking (the group's destructor unlinks all)
  // and empties the result.
  void ForgetGroup();
  // Empties the slots, the sets and the ambient light.
  void Reset();
  void SetDirty(int kind) {
    (void)kind;
    mbLightsDirty = true;
  }

  // The render device's view of the instance (RenderHooks::mLightGroupView).
  static bool FillRenderView(LightGroupInstance* instance, LightGroupRenderView& view);

  LightSlot mLightSlots[4];
  Set<LightInstance*> mExtraLights;
  Set<LightInstance*> mDirectionalLights;
  LightInstance* mpAmbientLight = nullptr;
  bool mbLightsDirty = true;
  LightGroup* mpGroup = nullptr;
  Symbol mGroupName;
  Sphere mBoundingSphere;
  BoundingBox mBoundingBox;
};

class LightGroup : public WeakPointerID, public ListNode<LightGroup, 0> {
public:
  LightGroup() = default;
  explicit LightGroup(Symbol name) : mName(name) {}
  LightGroup(const LightGroup&) = delete;
  LightGroup& operator=(const LightGroup&) = delete;
  // Leaves every bound instance unbound with an empty result.
  virtual ~LightGroup();

  static Pool& GetPool() { return DeclareClassPool<LightGroup>("LightGroup", 128, 32); }
  static void* operator new(size_t n) { return PoolOperatorNew(GetPool(), n); }
  static void operator delete(void* p) { PoolOperatorDelete(GetPool(), p); }

  // Appends the light (a light may join twice) and marks the instances.
  void AddLight(LightInstance* light);
  // Removes every entry of the light and marks the instances; nothing for
  // a light that is not a member.
  void RemoveLight(LightInstance* light);
  void NotifyChanged(int kind);
  void AddInstance(LightGroupInstance* instance);
  void RemoveInstance(LightGroupInstance* instance);

  // Any light of a shadow-casting type (3, 4) or spot type (5, 6), turned
  // on or not.
  bool HasShadowLight() const;
  bool HasSpotLight() const;
  // Empties out, then appends the spot lights in join order.
  void CollectSpotLights(std::vector<LightInstance*>& out) const;

  // Ranks the group's lights for a lit sphere seen from eye; preferred is
  // the previous first choice. Appends to the three lists (the caller
  // passes them empty) and gives the nearest local ambient light. The
  // work arrays come from the thread's scratch buffer.
  void SelectLights(const Vector3& center, float radius, const Vector3& eye, LightInstance* preferred,
                    std::vector<LightRank>& points, std::vector<LightRank>& directionals,
                    std::vector<LightRank>& simples, LightInstance*& ambient) const;

  Symbol mName;
  List<LightInstance*> mLights;
  LinkedList<LightGroupInstance, 0> mInstances;
};

// Recomputes a lit material's selection: the render object's agent gives
// the world centre, the camera's agent the eye; an unbound instance is
// bound by name to an existing group of the object's scene first. A
// deformable object's radius grows by a tenth.
void UpdateLightGroupInstance(RenderObjectInterface& object, LightGroupInstance& instance, Camera* camera,
                              bool deformable);
