#include "core/Periodic.h"
#include "core/runtime/ObjOwner.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

std::vector<std::string> gLog;

struct Stepper : Periodic {
  explicit Stepper(std::string name, bool deleteSelf = false) : mName(std::move(name)), mbDeleteSelf(deleteSelf) {}
  void PeriodicCall() override {
    gLog.push_back(mName);
    if (mbDeleteSelf) delete this;
  }
  std::string mName;
  bool mbDeleteSelf;
};

std::vector<std::string> Walk() {
  gLog.clear();
  Periodic::CallAll();
  return gLog;
}

TEST(Periodic, FrameWalk) {
  const int before = Periodic::GetList().GetCount();
  auto* a = new Stepper("a");
  auto* b = new Stepper("b");
  auto* c = new Stepper("c");
  // Walks from the head: newest first (objects made before the test follow).
  EXPECT_EQ(Walk(), (std::vector<std::string>{"c", "b", "a"}));
  EXPECT_EQ(Periodic::GetList().GetCount(), before + 3);

  delete b; // neither head nor tail
  EXPECT_EQ(Periodic::GetList().GetCount(), before + 2);
  EXPECT_EQ(Walk(), (std::vector<std::string>{"c", "a"}));

  // An object that deletes itself in its call, with neighbours on both sides.
  new Stepper("self", true);
  auto* d = new Stepper("d");
  EXPECT_EQ(Walk(), (std::vector<std::string>{"d", "self", "c", "a"}));
  EXPECT_EQ(Walk(), (std::vector<std::string>{"d", "c", "a"}));
  delete a;
  delete c;
  delete d;
  EXPECT_EQ(Periodic::GetList().GetCount(), before);
}

// A call that deletes the objects the walk visits next: the walk goes on
// with the first one left.
struct PeriodicReaper : Periodic {
  void PeriodicCall() override {
    gLog.push_back("reaper");
    for (Stepper*& victim : mVictims) {
      delete victim;
      victim = nullptr;
    }
  }
  std::vector<Stepper*> mVictims;
};

TEST(Periodic, ACallMayDeleteTheObjectsThatFollowIt) {
  auto* last = new Stepper("last");
  auto* second = new Stepper("second");
  auto* first = new Stepper("first");
  auto* reaper = new PeriodicReaper;
  reaper->mVictims = {first, second};
  const std::vector<std::string> walked = Walk();
  ASSERT_GE(walked.size(), 2u);
  EXPECT_EQ(walked[0], "reaper");
  EXPECT_EQ(walked[1], "last");
  delete reaper;
  delete last;
}

// A reflected attachment that logs its deletion.
struct Attachment {
  static constexpr char kMetaTypeName[] = "class Attachment";
  ~Attachment() { gLog.push_back("~" + mName); }
  std::string mName = "made";
};
struct OtherAttachment {
  static constexpr char kMetaTypeName[] = "class OtherAttachment";
  int mValue = 0;
};

struct Node : ObjOwner {};

TEST(ObjOwner, LookupByTypeAndName) {
  gLog.clear();
  Node node;
  auto* first = node.AddObjData(new Attachment{"first"}, Symbol("skeleton"));
  EXPECT_EQ(node.GetObjData<Attachment>(Symbol("SKELETON"), false), first);
  EXPECT_EQ(node.GetObjData<OtherAttachment>(Symbol("skeleton"), false), nullptr); // exact type only
  EXPECT_EQ(node.GetObjData<Attachment>(Symbol("mesh"), false), nullptr);
  EXPECT_EQ(node.GetObjDataCount(), 1);

  Attachment* made = node.GetObjData<Attachment>(Symbol("mesh"), true);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->mName, "made");
  EXPECT_EQ(node.GetObjDataCount(), 2);
  EXPECT_EQ(node.GetObjData<Attachment>(Symbol("mesh"), true), made);
  EXPECT_EQ(node.GetObjDataCount(), 2);

  // An entry without an object ends the search: the later entry of the same
  // name is not reached, and the create flag adds another after both.
  node.AddObjData<Attachment>(nullptr, Symbol("camera"));
  node.AddObjData(new Attachment{"hidden"}, Symbol("camera"));
  EXPECT_EQ(node.GetObjData<Attachment>(Symbol("camera"), false), nullptr);
  Attachment* camera = node.GetObjData<Attachment>(Symbol("camera"), true);
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(node.mpObjDataTail->mpObject, camera);
  EXPECT_EQ(node.GetObjDataCount(), 5);

  node.DeleteAllObjData(); // newest first; the empty entry deletes nothing
  EXPECT_EQ(gLog, (std::vector<std::string>{"~made", "~hidden", "~made", "~first"}));
  EXPECT_EQ(node.GetObjDataCount(), 0);
  EXPECT_EQ(node.mpObjDataHead, nullptr);
  EXPECT_EQ(node.mpObjDataTail, nullptr);
}

TEST(ObjOwner, DestructionDeletesTheObjects) {
  gLog.clear();
  {
    Node node;
    node.AddObjData(new Attachment{"a"}, Symbol("a"));
    node.AddObjData(new Attachment{"b"}, Symbol("b"));
    node.GetObjData<OtherAttachment>(Symbol("c"), true);
  }
  EXPECT_EQ(gLog, (std::vector<std::string>{"~b", "~a"}));
}

} // namespace
