#pragma once
#include "meta/MetaClassDescription.h"

// The type descriptions of the core's value types (vectors, quaternions,
// transforms, polar coordinates, colours, flag words, unique ids, binary
// buffers, pixel rectangles). The types live in core/, which cannot depend
// on this layer, so each declares its InitMetaClassDescription there and the
// builders are here, in meta.

// Serialize of Vector3 and Quaternion: the components' raw bytes in member
// order, no block and no version record.
int SerializeVector3(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData);
int SerializeQuaternion(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData);

// Serialize of BinaryBuffer: the 32-bit size, then the bytes. A stored size
// that is negative or larger than the bytes left (or the stored-block
// limit) sets the stream's error flag, leaves the buffer empty and answers
// failed.
int SerializeBinaryBuffer(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData);
