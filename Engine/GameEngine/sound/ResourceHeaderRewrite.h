#pragma once
#include "core/String.h"

#include <cstdint>

struct MetaClassDescription;

// Authoring: replaces the meta-stream header in front of a voice or audio
// file's payload with a new one of object, keeping the payload. The file is
// made writable for the rewrite and given its access back; the new content
// goes to a temporary file beside the old one and is renamed over it, so a
// failed write keeps the old file. The header is written plain: a
// scrambled stream's last whole block would run into the payload. On
// success payloadOffset becomes the new header's length.
bool RewriteResourceHeader(const String& name, int32_t& payloadOffset, void* object, MetaClassDescription* type);
