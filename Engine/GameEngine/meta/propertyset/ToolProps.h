#pragma once

struct MetaClassDescription;

// The block that animations, chores, textures and meshes carry for their
// authoring tools' own properties. The engine never uses those properties:
// reading skips an embedded set, writing always writes an empty block.
struct ToolProps {
  static constexpr char kMetaTypeName[] = "class ToolProps";
  static void InitMetaClassDescription(MetaClassDescription& description);

  bool mbHasProps = false;
};
