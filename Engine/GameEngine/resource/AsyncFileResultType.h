#pragma once
// The file requests' result as a reflected type. Code above the reflection
// layer includes this (and links meta) to connect the description that file
// requests hand their callbacks; engine start-up does it once.
#include "meta/MetaTypes.h"
#include "resource/io/AsyncFileRequest.h"

inline void ConnectAsyncFileResultDescription() {
  AsyncFileResult::SetDescriptionSource(&GetMetaClassDescription<AsyncFileResult>);
}
